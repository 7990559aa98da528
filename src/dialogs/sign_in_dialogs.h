// The view-models of the sign-in dialogs: the login dialog (domain, user
// name and password for a session; or, signing in again, the password
// only), the access-code dialog and the second-factor dialog, which checks
// the six digits itself.
#pragma once

#include <functional>
#include <string>

#include "dialogs/dialog_model.h"

namespace arcavel {

class TLoginDialogModel final : public TDialogModel {
 public:
  // passwordOnly: the identity is shown, only the password is typed
  // ("TLoginDialog"); otherwise domain and user name are edits too
  // ("TLoginDialogExt"). An empty caption is "Relogin to Arcavel". The
  // address is shown without a trailing "/"; a session name is shown above
  // it.
  TLoginDialogModel(bool passwordOnly, std::u16string caption, const std::u16string& url,
                    const std::u16string& domain, const std::u16string& userName,
                    const std::u16string& sessionName = u"");
  ~TLoginDialogModel() override;

  // After OK: trimmed; an empty domain is "SYSTEM" (the domain and user
  // name edits exist only when not passwordOnly).
  std::u16string Domain() const;
  std::u16string Username() const;
  TSecureText Password() const { return Trimmed("edtArvPswd"); }

 private:
  void OnEvent(const TDlgEvent& event) override;
  void Evaluate();
  bool FPasswordOnly;
};

class TAccessCodeDialogModel final : public TDialogModel {
 public:
  // caption: the session's name; info: the line under the code ("Invalid
  // access code" after a refusal).
  TAccessCodeDialogModel(std::u16string caption, std::u16string info);
  ~TAccessCodeDialogModel() override;
  TSecureText AccessCode() const { return Trimmed("edtArvAccessCode"); }

 private:
  void OnEvent(const TDlgEvent& event) override;
};

enum class TSecondFactorCheck { Passed, Invalid, Refused };

class TSecondFactorDialogModel final : public TDialogModel {
 public:
  // check: asks the server; Invalid for a wrong code (asked again), Refused
  // for any other failure (the dialog ends with Abort). Without a check the
  // six digits end the dialog with Cancel.
  using TCheck = std::function<TSecondFactorCheck(std::u16string_view code)>;
  explicit TSecondFactorDialogModel(TCheck check);
  ~TSecondFactorDialogModel() override;
  // The code entered; empty unless the dialog ended with OK.
  const TSecureText& SecondFactor() const { return FCode; }

  static constexpr std::uint32_t kPassedColor = 0x32C832;
  static constexpr std::uint32_t kInvalidColor = 0xEB3B3B;

 private:
  void OnEvent(const TDlgEvent& event) override;
  // Puts one digit into edit k (1 to 6) as typing it does.
  void Digit(int k, char16_t digit);
  bool PasteCode(std::u16string_view text);
  void Check();
  void Reset();
  static std::string EditId(int k) { return "edtDigit" + std::to_string(k); }

  TCheck FCheck;
  TSecureText FCode;
};

}  // namespace arcavel
