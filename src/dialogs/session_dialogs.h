// The view-models of the session configuration dialog and of the small
// versioning choice made before an edited file is stored.
#pragma once

#include <functional>
#include <string>

#include "dialogs/dialog_model.h"
#include "settings/session.h"

namespace arcavel {

// The state of the hardware-token service as the dialog shows it.
enum class TTokenState { NotFound, Disconnected, Connecting, Authenticated };

enum class TUrlTest { Success, NotFound, NoTls };

struct TSessionConfigOptions {
  bool LockIdentity = false;  // opened from inside a signed-in session
  bool ReadOnly = false;      // the session store is read-only
  bool NewSession = false;    // creating: proposed under NewName
  std::u16string NewName;
  std::u16string LoggedUser;  // the signed-in user, when connected
  std::u16string Version;     // the plugin's version, "major.minor.release"
  // The system encrypts files (temporary copies) with its file system's own
  // encryption; without it the encryption switch is off and says why.
  bool FileEncryption = true;
  // Asked once the dialog shows; nullptr shows "not found".
  std::function<TTokenState()> TokenState;
  // Asks the server at url for its status.
  std::function<TUrlTest(const std::u16string& url)> TestUrl;
};

// Why the encryption switch is off on a system without file encryption.
inline constexpr char16_t kNoFileEncryption[] =
    u"This system has no file encryption of its own; temporary copies are created readable by you only";

class TSessionConfigDialogModel final : public TDialogModel {
 public:
  // The largest time-out in minutes whose seconds fit the stored 32 bits.
  static constexpr std::int32_t kMaxTimeoutMinutes = 35791;

  // settings: the session's (a new session: the values to start from; its
  // identity is ignored and comes out empty).
  TSessionConfigDialogModel(const std::u16string& name, const TSessionSettings& settings,
                            TSessionConfigOptions options);
  // After OK: the name and the settings to store (identity trimmed).
  std::u16string Name() const;
  TSessionSettings Settings() const;

 private:
  void OnEvent(const TDlgEvent& event) override;
  void Evaluate();
  // The time-out edit as minutes; nullopt when it is not a number of range.
  std::optional<std::int32_t> TimeoutMinutes() const;

  TSessionSettings FStart;
  TSessionConfigOptions FOptions;
  bool FTimeoutEdited = false;
  // "Forget certificate" was pressed: the trusted certificate goes with OK.
  bool FForgetPin = false;
};

class TVerSysDialogModel final : public TDialogModel {
 public:
  explicit TVerSysDialogModel(TVersionType current);
  TVersionType VerType() const { return static_cast<TVersionType>(C("cbxVersionSystem").Selected); }

 private:
  void OnEvent(const TDlgEvent& event) override;
};

}  // namespace arcavel
