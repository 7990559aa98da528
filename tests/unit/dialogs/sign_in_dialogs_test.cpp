// The sign-in dialogs' rules, driven through the renderer protocol.
#include "dialogs/sign_in_dialogs.h"

#include <gtest/gtest.h>

#include "support/dialog_driver.h"

namespace arcavel {
namespace {

using test::TDialogDriver;

// Drives the sign-in dialog models (login, access code, second factor) through TDialogDriver,
// which shows a model and then types into, presses and reads controls by name. Each test builds a
// model, wraps it in a driver, acts on named controls, and then checks both the driver's view of
// the form and the model's results, such as Result(), Username() or SecondFactor(). Here Connect
// stays disabled until the trimmed user and password are both non-empty, and pressing a disabled
// Connect gives no Close. The second-factor fixture sends every six-digit check through a lambda
// that records the code and returns the answer the test chose.
TEST(LoginDialog, ConnectOnlyWithUserAndPasswordAndTheTypedIdentityComesBackTrimmed) {
  // Each case is typed in the order domain, user, password; Enabled is the expected Connect state
  // afterwards. For example, {"  ", " Admin ", " pw "} is enabled because user and password are
  // non-empty once trimmed, while the domain trims to empty.
  struct Case {
    const char16_t* Domain;
    const char16_t* User;
    const char16_t* Password;
    bool Enabled;
  } cases[] = {{u"", u"Admin", u"pw", true},       {u"CORP", u"Admin", u"", false},
               {u"CORP", u"", u"pw", false},       {u"CORP", u"   ", u"pw", false},
               {u"CORP", u"Admin", u"  ", false}, {u"  ", u" Admin ", u" pw ", true}};
  for (const auto& c : cases) {
    // A fresh model for each case, not password-only, with an empty domain and user, so Connect
    // starts disabled.
    TLoginDialogModel model(false, u"Login to Dev", u"https://vault:8443", u"", u"");
    TDialogDriver d(model);
    EXPECT_FALSE(d.C("btnConnect").Enabled);
    d.Type("edtArvDomain", c.Domain);
    d.Type("edtArvUsername", c.User);
    d.Type("edtArvPswd", c.Password);
    EXPECT_EQ(d.C("btnConnect").Enabled, c.Enabled) << Utf16ToUtf8(c.User) << "/" << Utf16ToUtf8(c.Password);
    // Connect is pressed even when disabled; whether the reply carries a Close shows whether the
    // press was taken.
    const auto reply = d.Press("btnConnect");
    EXPECT_EQ(reply.Close.has_value(), c.Enabled) << "a disabled Connect cannot be pressed";
    if (!c.Enabled) continue;
    EXPECT_EQ(model.Result(), mrOk);
    // A domain that trims to empty comes back as SYSTEM, the same text TheFormAsShown finds as the
    // domain edit's hint.
    EXPECT_EQ(model.Domain(), Trim(c.Domain).empty() ? u"SYSTEM" : Trim(c.Domain));
    EXPECT_EQ(model.Username(), Trim(c.User));
    // The password is read through View and compared with the trimmed text that was typed.
    EXPECT_EQ(std::u16string(View(model.Password())), Trim(c.Password));
  }
}

// With the first argument false the form is TLoginDialogExt and uses the given caption. With true
// it is TLoginDialog with a fixed relogin caption, and the domain and user appear as static text
// instead of edits.
TEST(LoginDialog, TheFormAsShown) {
  TLoginDialogModel ext(false, u"Login to Dev", u"https://vault:8443", u"CORP", u"");
  TDialogDriver d(ext);
  EXPECT_EQ(d.Shown.Class, "TLoginDialogExt");
  EXPECT_EQ(d.Shown.Caption, u"Login to Dev");
  EXPECT_EQ(d.Text("stArvUrl"), "https://vault:8443");
  EXPECT_FALSE(d.C("edtArvUrl").Visible);
  EXPECT_EQ(d.C("edtArvDomain").TextHint, u"SYSTEM");
  EXPECT_TRUE(d.C("edtArvPswd").Masked);
  // The domain was given as CORP and the user was left empty, so focus lands on the username edit.
  EXPECT_EQ(d.Shown.Focus, "edtArvUsername") << "the first empty field";
  EXPECT_EQ(d.Shown.MinWidth, 600);
  // The address cannot be changed by typing into its hidden edit.
  d.Type("edtArvUrl", u"https://elsewhere");
  EXPECT_EQ(d.Text("edtArvUrl"), "https://vault:8443");

  // The empty caption argument is not used: relogin shows its own fixed caption.
  TLoginDialogModel relogin(true, u"", u"https://vault:8443", u"CORP", u"Admin");
  TDialogDriver r(relogin);
  EXPECT_EQ(r.Shown.Class, "TLoginDialog");
  EXPECT_EQ(r.Shown.Caption, u"Relogin to Arcavel");
  EXPECT_EQ(r.Text("stArvDomain"), "CORP");
  EXPECT_EQ(r.Text("stArvUsername"), "Admin");
  EXPECT_FALSE(r.C("edtArvUsername").Visible);
  // Domain and user are fixed, so the password is the only field left to fill and takes the focus.
  EXPECT_EQ(r.Shown.Focus, "edtArvPswd");
  // A hidden edit is out of the user's reach.
  r.Type("edtArvUsername", u"Other");
  EXPECT_EQ(relogin.Username(), u"Admin");
  r.Type("edtArvPswd", u"secret");
  // Cancel after typing a password; only the Cancel result is checked.
  r.Press("btnCancel");
  EXPECT_EQ(relogin.Result(), mrCancel);
}

TEST(LoginDialog, TheRequestingSessionAndOneFormOfTheAddress) {
  // Signing in again is asked with the server client's address (ending in
  // "/"), the first sign-in with the session's: both show one form, and
  // signing in again names the session that asks.
  struct Case {
    bool PasswordOnly;
    const char16_t* Url;
    const char16_t* Session;
    const char* Shown;
    bool SessionRow;
  } cases[] = {{true, u"https://vault:8443/", u"Dev", "https://vault:8443", true},
               {true, u"https://vault:8443", u"Dev", "https://vault:8443", true},
               {false, u"https://vault:8443/", u"", "https://vault:8443", false},
               {false, u"https://vault:8443/base//", u"", "https://vault:8443/base", false},
               {true, u"https://vault:8443/", u"", "https://vault:8443", false}};
  for (const auto& c : cases) {
    // The sixth constructor argument is the name of the session asking to sign in.
    TLoginDialogModel model(c.PasswordOnly, u"", c.Url, u"CORP", u"Admin", c.Session);
    TDialogDriver d(model);
    EXPECT_EQ(d.Text("stArvUrl"), c.Shown) << Utf16ToUtf8(c.Url);
    // The hidden URL edit holds the same stripped form as the static text.
    EXPECT_EQ(d.Text("edtArvUrl"), c.Shown) << Utf16ToUtf8(c.Url);
    // Find gives null for a control the form does not contain.
    EXPECT_EQ(d.Shown.Find("stArvSession") != nullptr, c.SessionRow);
    if (c.SessionRow) {
      EXPECT_EQ(d.Text("stArvSession"), Utf16ToUtf8(c.Session));
      EXPECT_EQ(d.C("labArvSession").Label, u"Session:");
      EXPECT_EQ(d.Shown.Caption, u"Relogin to Arcavel");
    }
  }
}

// The caption comes from the first argument and the Info line from the second. OK needs a code
// that is non-blank after trimming.
TEST(AccessCodeDialog, OkOnlyWithACodeAndTheInfoLine) {
  TAccessCodeDialogModel model(u"Dev", u"Invalid access code");
  TDialogDriver d(model);
  EXPECT_EQ(d.Shown.Caption, u"Dev");
  EXPECT_EQ(d.Text("Info"), "Invalid access code");
  EXPECT_EQ(d.Shown.Focus, "edtArvAccessCode");
  EXPECT_FALSE(d.C("btnOK").Enabled);
  d.Type("edtArvAccessCode", u"   ");
  EXPECT_FALSE(d.C("btnOK").Enabled);
  // " 1234 " enables OK and comes back trimmed as "1234".
  d.Type("edtArvAccessCode", u" 1234 ");
  EXPECT_TRUE(d.C("btnOK").Enabled);
  d.Press("btnOK");
  EXPECT_EQ(model.Result(), mrOk);
  EXPECT_EQ(std::u16string(View(model.AccessCode())), u"1234");
}

// Each test sets Answer before the sixth digit is checked; Checked records every code handed to
// the callback, in call order.
class SecondFactorDialog : public ::testing::Test {
 protected:
  TSecondFactorCheck Answer = TSecondFactorCheck::Passed;
  std::vector<std::u16string> Checked;
  // Members initialise in declaration order, so Answer and Checked exist before the callback can
  // run, and D, which is built from Model, has to stay declared after it.
  TSecondFactorDialogModel Model{[this](std::u16string_view code) {
    Checked.emplace_back(code);
    return Answer;
  }};
  TDialogDriver D{Model};

  // Digit i of the string goes into edtDigit(i+1), one character per edit; for example, "123"
  // fills edtDigit1 to edtDigit3.
  void TypeDigits(std::u16string_view digits) {
    for (std::size_t i = 0; i < digits.size(); ++i)
      D.Type("edtDigit" + std::to_string(i + 1), digits.substr(i, 1));
  }
};

// Typing the sixth digit only raises the bar to 6 and asks for a Continue. The check itself runs
// in Continue(), so the renderer can show the full bar first.
TEST_F(SecondFactorDialog, DigitsAdvanceAndTheSixthIsCheckedAfterTheFullBarShows) {
  EXPECT_EQ(D.Shown.Focus, "edtDigit1");
  TypeDigits(u"12345");
  EXPECT_EQ(D.Shown.Focus, "edtDigit6");
  EXPECT_EQ(D.C("ProgressBar").Position, 5);
  const auto sixth = D.Type("edtDigit6", u"6");
  EXPECT_TRUE(sixth.Continue) << "the bar at 6 is shown before the check";
  EXPECT_EQ(D.C("ProgressBar").Position, 6);
  EXPECT_TRUE(Checked.empty());
  // Input while the check is due counts for nothing.
  D.Key("edtDigit6", "BackSpace");
  EXPECT_TRUE(Checked.empty());
  // Continue runs the check once with all six digits, then answers with one 500 ms frame in the
  // passed colour and closes with Ok.
  const auto checked = D.Continue();
  ASSERT_EQ(Checked, std::vector<std::u16string>{u"123456"});
  ASSERT_EQ(checked.Frames.size(), 1u);
  EXPECT_EQ(checked.Frames[0].DelayMs, 500);
  EXPECT_EQ(checked.Frames[0].Controls.at(0).Color, TSecondFactorDialogModel::kPassedColor);
  EXPECT_EQ(checked.Close, mrOk);
  EXPECT_EQ(std::u16string(View(Model.SecondFactor())), u"123456");
}

// An Invalid answer gives two frames, the first 700 ms in the invalid colour, and no Close.
// Afterwards every digit edit is empty and uncoloured, the bar is at 0, and focus is back on the
// first edit, ready for a second check.
TEST_F(SecondFactorDialog, AWrongCodeFlashesRedThenClearsForAnotherTry) {
  Answer = TSecondFactorCheck::Invalid;
  TypeDigits(u"111111");
  const auto checked = D.Continue();
  ASSERT_EQ(checked.Frames.size(), 2u);
  EXPECT_EQ(checked.Frames[0].DelayMs, 700);
  EXPECT_EQ(checked.Frames[0].Controls.at(0).Color, TSecondFactorDialogModel::kInvalidColor);
  EXPECT_FALSE(checked.Close);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(D.Text("edtDigit" + std::to_string(k)), "");
    EXPECT_EQ(D.C("edtDigit" + std::to_string(k)).Color, 0u);
  }
  EXPECT_EQ(D.C("ProgressBar").Position, 0);
  EXPECT_EQ(D.Shown.Focus, "edtDigit1");
  Answer = TSecondFactorCheck::Passed;
  TypeDigits(u"222222");
  D.Continue();
  EXPECT_EQ(Checked, (std::vector<std::u16string>{u"111111", u"222222"}));
  EXPECT_EQ(Model.Result(), mrOk);
}

// A Refused answer closes with Abort and leaves SecondFactor empty.
TEST_F(SecondFactorDialog, AHardRefusalEndsWithAbortAndNoCode) {
  Answer = TSecondFactorCheck::Refused;
  TypeDigits(u"123456");
  EXPECT_EQ(D.Continue().Close, mrAbort);
  EXPECT_TRUE(Model.SecondFactor().empty());
}

// Only a paste of exactly six digits fills all edits and asks for a Continue. "12a" and the
// seven-digit "1234567" are ordinary pastes that keep only the first character, "1".
TEST_F(SecondFactorDialog, PastingSixDigitsChecksAtOnceAnythingElseIsAnOrdinaryPaste) {
  D.Paste("edtDigit1", u"12a");
  EXPECT_EQ(D.Text("edtDigit1"), "1") << "an ordinary paste into an edit that takes one digit";
  EXPECT_EQ(D.Shown.Focus, "edtDigit2");
  D.Paste("edtDigit2", u"1234567");
  EXPECT_EQ(D.Text("edtDigit2"), "1");
  EXPECT_TRUE(Checked.empty());
  // The six-digit paste goes into edtDigit1 even though edtDigit1 and edtDigit2 already hold
  // digits, and it replaces them; edtDigit6 ends with "1", the last digit of 654321.
  EXPECT_TRUE(D.Paste("edtDigit1", u"654321").Continue);
  EXPECT_EQ(D.Text("edtDigit6"), "1");
  D.Continue();
  EXPECT_EQ(Checked, std::vector<std::u16string>{u"654321"});
}

// Backspace in the empty edtDigit4 clears edtDigit3, moves the focus there and lowers the bar to
// 2. In edtDigit1 there is nothing to go back to, so its digit stays.
TEST_F(SecondFactorDialog, BackspaceGoesBackAndEscCancels) {
  TypeDigits(u"123");
  D.Key("edtDigit4", "BackSpace");
  EXPECT_EQ(D.Text("edtDigit3"), "");
  EXPECT_EQ(D.Text("edtDigit2"), "2");
  EXPECT_EQ(D.C("ProgressBar").Position, 2);
  EXPECT_EQ(D.Shown.Focus, "edtDigit3");
  D.Key("edtDigit1", "BackSpace");
  EXPECT_EQ(D.Text("edtDigit1"), "1") << "nothing before the first edit";
  // A letter never gets into a digit edit.
  D.Type("edtDigit3", u"x");
  EXPECT_EQ(D.Text("edtDigit3"), "");
  // Escape closes with Cancel and leaves no code.
  EXPECT_EQ(D.Key("edtDigit3", "Escape").Close, mrCancel);
  EXPECT_TRUE(Model.SecondFactor().empty());
}

}  // namespace
}  // namespace arcavel
