// The fixed entries the plugin lists besides sessions, boxes and records: the
// help entries, the help folder, the logout entry and the way back to the
// sessions folder.
#pragma once

#include <cstdint>

#include "common/find_data.h"
#include "contract/host_contract.h"
#include "host/host_boundary.h"

namespace arcavel {

// How the special entries are filled for one host: with the host's markers
// for an unknown time and size, or (where the host cannot take them) with
// the time given and size 0.
class TSpecialEntries {
 public:
  TSpecialEntries(const THostConventions& host, TFileTime realTime) : FHost(host), FRealTime(realTime) {}

  // "__ use F3 to view HELP __": read-only file of the help page's size.
  void Help(TFindData& fd, std::uint64_t pageSize) const;
  // "__Press Enter here to go to Sessions folder__".
  void BackToSessions(TFindData& fd) const;
  // "__Logout Session__" in the help folder.
  void Logout(TFindData& fd) const;
  // "!!__Help & Logout __!!": a folder dated now.
  void HelpFolder(TFindData& fd, TFileTime now) const;
  // An entry the host would take as of unknown time and size (a session
  // entry) made readable for this host.
  void Complete(TFindData& fd) const;

 private:
  void UnknownTimeAndSize(TFindData& fd) const;
  THostConventions FHost;
  TFileTime FRealTime;
};

}  // namespace arcavel
