// TTotalCmdARVPanel: the panel engine made to work under the file manager.
// It answers the engine's questions and prompts through the host's request
// callback (the plugin's own dialogs come later), lists a directory for the
// host, and carries out the session commands of Enter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/find_data.h"
#include "engine/arv_panel.h"

namespace arcavel {

class TTotalCmdARVPlugin;

// What a listing of a panel came to: the handle (invalid when nothing is
// listed) and whether the panel reached the directory (an empty directory is
// reached and lists nothing).
struct TPanelListing {
  std::uintptr_t Handle;
  bool Reached;
};

class TTotalCmdARVPanel final : public TPluginARVPanel {
 public:
  TTotalCmdARVPanel(TTotalCmdARVPlugin* owner, std::int32_t number, std::u16string_view panelName,
                    std::uint64_t pluginHandle);

  TPluginType PluginType() const override;
  bool RequestAccessCode(std::u16string_view info) override;
  bool LoginDialog(TArvSession& session, TSecureText& password) override;
  bool ReloginDialog(const std::u16string& baseUrl, std::u16string& domain, std::u16string& userName,
                     TSecureText& password) override;
  bool AccessCodeDialog(TSecureText& code, bool invalid) override;
  bool SecondFactorDialog(const std::u16string& sessionName, TSecureText& code) override;
  bool TrustCertificateDialog(const TArvSession& session, const std::u16string& fingerprint) override;
  void SetCurrentSession(const TArvSession& session, bool save) override;
  bool LoginSession(int mode, std::u16string_view sessionName, bool useGotoRoot, bool silent) override;
  std::size_t StoredFileNameLength() const override;

  // Lists insidePath (the path below the session, "\" form) for the host.
  TPanelListing FindFirst(int mode, const std::u16string& insidePath, TFindData& findData);
  bool FindNext(TFindData& findData);
  // Brings the panel to destDir (inside the session); true when it is there.
  bool MatchLevelTo(int mode, std::u16string_view destDir);
  // Enter on an entry inside the session (insidePath); remoteOut gets the
  // path the host should change to.
  std::int32_t Execute(std::uintptr_t handle, const std::u16string& insidePath, TVerbType verb,
                       std::u16string& remoteOut);

  // The icon of an entry of the directory the panel stands in (insidePath
  // below the session); FS_ICON_USEDEFAULT leaves it to the host.
  std::int32_t GetIcon(const std::u16string& insidePath, std::int32_t extractFlags, void*& icon);

  bool ThisIsHelpFolder() const { return FThisIsHelpFolder; }
  void SetThisIsHelpFolder(bool value) { FThisIsHelpFolder = value; }

 private:
  TTotalCmdARVPlugin& Host() const;
  // A prompt of the host (trimmed answer); false when cancelled.
  bool Prompt(std::int32_t type, const std::u16string& title, const std::u16string& text, TSecureText& answer,
              std::int32_t maxlen);
  void FillItem(const TPluginPanelItem& item, TFindData& fd) const;

  std::vector<TFindData> FEntries;
  std::size_t FNext = 0;
  bool FThisIsHelpFolder = false;
  bool FRemoveSafeBox = false;
};

}  // namespace arcavel
