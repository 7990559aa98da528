// arvfs mount: the plugin's tree as a folder every program can read, served
// through FUSE 3 (Linux only). The sessions are signed in on the terminal
// before the folder appears; afterwards nothing asks from a background read.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace arvfs {

// What the host options of arvfs give the mount.
struct TMountHostOptions {
  std::string PluginPath;
  std::deque<std::string> Answers;
  bool Verbose = false;
  bool TrustNewCertificates = false;
};

// The usage line of the command, as --help and a usage error show it.
extern const char* const kMountUsage;

// Runs "arvfs mount ARGS...": its exit status (0 after an unmount, 1 when
// the mount failed, 2 for usage errors, 4 when a sign-in failed).
int MountCommand(TMountHostOptions host, const std::vector<std::string>& args);

}  // namespace arvfs
