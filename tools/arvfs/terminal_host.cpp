// Terminal implementation of the host callbacks (see terminal_host.h).
#include "terminal_host.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "common/secure.h"
#include "common/text.h"
#include "os.h"

namespace arvfs {
namespace {

using namespace arcavel::wfx;

// The one host the C trampolines forward to. Install sets it, and the destructor of that same
// object clears it, so callbacks that arrive before Install or after destruction find null.
TTerminalHost* gHost = nullptr;
// Typed or given as an answer, it presses Cancel on a prompt.
const std::string kCancelAnswer = "<cancel>";

// A null pointer from the plugin becomes an empty string rather than being dereferenced.
std::string U8(const WCHAR16* text) {
  return text != nullptr ? arcavel::Utf16ToUtf8(text) : std::string();
}

std::u16string U16(const WCHAR16* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// The trampolines match the plugin's C callback signatures and drop the plugin-number argument.
// With no host, progress answers 0 so the transfer goes on, and a request answers kFalse.
std::int32_t ProgressTrampoline(std::int32_t, WCHAR16* source, WCHAR16* target, std::int32_t percent) {
  return gHost != nullptr ? gHost->OnProgress(U16(source), U16(target), percent) : 0;
}

void LogTrampoline(std::int32_t, std::int32_t msgType, WCHAR16* text) {
  if (gHost != nullptr) gHost->OnLog(msgType, U16(text));
  // A plugin that ends with the process (it stays loaded until then) may
  // still say why its settings were not saved: told without the host.
  else if (msgType == MSGTYPE_IMPORTANTERROR) std::cerr << "error: " << U8(text) << '\n';
}

BOOL32 RequestTrampoline(std::int32_t, std::int32_t type, WCHAR16* title, WCHAR16* text, WCHAR16* returned,
                         std::int32_t maxlen) {
  return (gHost != nullptr && gHost->OnRequest(type, U16(title), U16(text), returned, maxlen)) ? kTrue : kFalse;
}

// A message from the plugin on the terminal: its own line breaks kept, any
// other control character shown escaped.
std::string MessageText(const std::u16string& text) {
  // Each line is escaped on its own and rejoined with a bare '\n', and a trailing '\r' is dropped;
  // "a\r\nb" comes out as "a", newline, "b".
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(u'\n', start);
    std::u16string line = text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    out += arcavel::TerminalText(line);
    if (end == std::u16string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// What a prompt asks: the plugin's text without its closing colon (one is
// added when the prompt is shown), else the usual label of the kind of input.
std::string PromptText(std::int32_t type, std::string text) {
  while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.pop_back();
  // Colons and spaces are stripped from the end: "Password: " becomes "Password". A text made only
  // of them, such as " : ", falls back to the label chosen by type.
  if (!text.empty()) return text;
  switch (type) {
    case RT_UserName: return "User name";
    case RT_Password: return "Password";
    case RT_Account: return "Account";
    case RT_UserNameFirewall: return "Firewall user name";
    case RT_PasswordFirewall: return "Firewall password";
    case RT_TargetDir: return "Target folder";
    case RT_URL: return "URL";
    default: return "Input";
  }
}

// Only ASCII letters are folded. Any other answer, including an empty one, counts as no.
bool IsYes(const std::string& answer) {
  const std::u16string a = arcavel::LowerCaseAscii(arcavel::Utf8ToUtf16(answer));
  return a == u"y" || a == u"yes" || a == u"ok" || a == u"true" || a == u"1";
}

}  // namespace

TTerminalHost::TTerminalHost(std::deque<std::string> answers, bool verbose, bool trustNewCertificates)
    : FAnswers(std::move(answers)), FVerbose(verbose), FTrustNew(trustNewCertificates) {}

TTerminalHost::~TTerminalHost() {
  if (gHost == this) gHost = nullptr;
  // Answers not used may be passwords.
  for (auto& answer : FAnswers) arcavel::WipeString(answer);
}

// gHost is set here, so callbacks passed to the plugin reach this object only after Install.
void TTerminalHost::Install() {
  gHost = this;
  os::InstallSignalHandlers();
}

TProgressProcW TTerminalHost::ProgressProc() { return &ProgressTrampoline; }
TLogProcW TTerminalHost::LogProc() { return &LogTrampoline; }
TRequestProcW TTerminalHost::RequestProc() { return &RequestTrampoline; }

std::int32_t TTerminalHost::OnProgress(const std::u16string& source, const std::u16string& target,
                                       std::int32_t percent) {
  // The value is clamped before use: -5 draws as 0 and 130 as 100.
  const int pct = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  // A bar is drawn only after a value strictly between 0 and 100, and only on a terminal. A
  // transfer that reports just 0 and 100 draws nothing.
  if (pct > 0 && pct < 100) FProgressMoving = true;
  if (os::StderrIsTerminal() && FProgressMoving) {
    const int width = 30;
    // Example: 50 with width 30 gives 15 '#' and 15 spaces.
    const int filled = pct * width / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%% %s -> %s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), pct,
                 arcavel::TerminalText(source).c_str(), arcavel::TerminalText(target).c_str());
    // The bar is redrawn in place with '\r' and has no newline, so it must be flushed to show.
    std::fflush(stderr);
    FProgressShown = true;
  }
  // Reaching 100 ends this transfer, so the next one must move again before it draws.
  if (pct == 100) FProgressMoving = false;
  // A non-zero answer asks the plugin to abort the transfer.
  return os::Interrupted() ? 1 : 0;
}

// Ends the bar's line only if one was drawn, so the next message starts on a fresh line.
void TTerminalHost::FinishProgress() {
  if (FProgressShown) std::fputc('\n', stderr);
  FProgressShown = false;
  FProgressMoving = false;
}

// The answers go to the front in their given order, ahead of any --answer values still queued.
void TTerminalHost::AnswerFirst(const std::vector<std::string>& answers) {
  FAnswers.insert(FAnswers.begin(), answers.begin(), answers.end());
  FOwnAnswers += answers.size();
}

// NextAnswer lowers FOwnAnswers for each answer it uses, so what is left to pop is exactly the
// unused own answers. Example: two given and one used leaves one to drop, and the --answer values
// behind it stay.
void TTerminalHost::DropOwnAnswers() {
  for (; FOwnAnswers > 0 && !FAnswers.empty(); --FOwnAnswers) FAnswers.pop_front();
  FOwnAnswers = 0;
}

// FRequests and FReadFailuresTold are not reset; they count the whole run.
void TTerminalHost::ResetCommand() {
  FPromptFailed = false;
  FPromptCancelled = false;
  FErrorsLogged = 0;
}

void TTerminalHost::OnLog(std::int32_t msgType, const std::u16string& text) {
  // Why something failed is always told; the rest of the log with --verbose.
  if (msgType == MSGTYPE_IMPORTANTERROR) {
    // The bar is closed first so the error is not appended to its line.
    FinishProgress();
    ++FErrorsLogged;
    std::cerr << "error: " << arcavel::TerminalText(text) << '\n';
  } else if (FVerbose) {
    FinishProgress();
    std::cerr << "log(" << msgType << "): " << arcavel::TerminalText(text) << '\n';
  }
}

bool TTerminalHost::NextAnswer(const std::string& prompt, bool secret, std::string& answer) {
  // Queued answers always come first. The queued copy is wiped before it is popped, so only the
  // caller's string still holds the answer.
  if (!FAnswers.empty()) {
    if (FOwnAnswers > 0) --FOwnAnswers;
    answer = FAnswers.front();
    arcavel::WipeString(FAnswers.front());
    FAnswers.pop_front();
    return true;
  }
  // If standard input is not a terminal and prompts are not limited to the terminal, this fails at
  // once instead of blocking on a read.
  if (!FTerminalOnly && !os::StdinIsTerminal()) {
    std::cerr << "arvfs: no answer left for \"" << prompt
              << "\" and standard input is not a terminal (give it with --answer)\n";
    // Having no answer counts as both a failure and a cancel.
    FPromptFailed = FPromptCancelled = true;
    return false;
  }
  std::cerr << prompt << ": " << std::flush;
  bool noTerminal = false;
  const bool ok = os::ReadTypedLine(FTerminalOnly, secret, answer, noTerminal);
  if (noTerminal)
    std::cerr << "\narvfs: no answer left for \"" << prompt
              << "\" and there is no terminal to ask (give it with --answer)\n";
  // os::ReadTypedLine reports through noTerminal when there was no terminal to ask; any failed
  // read, for whatever reason, sets both flags.
  if (!ok) FPromptFailed = FPromptCancelled = true;
  return ok;
}

bool TTerminalHost::OnRequest(std::int32_t type, const std::u16string& title, const std::u16string& text,
                              char16_t* returned, std::int32_t maxlen) {
  // Closes any drawn bar, since a request always prints before it asks.
  FinishProgress();
  ++FRequests;
  const std::string head = title.empty() ? std::string() : "[" + arcavel::TerminalText(title) + "] ";
  const std::string body = MessageText(text);
  std::string answer;
  switch (type) {
    case RT_MsgOK:
      std::cerr << head << body << '\n';
      // Only OK boxes titled "Boxes" or "Records" are counted as read failures.
      if (title == u"Boxes" || title == u"Records") ++FReadFailuresTold;
      return true;
    case RT_MsgYesNo:
    case RT_MsgOKCancel: {
      std::cerr << head << body << '\n';
      // The automatic yes applies only to a yes/no box titled "Certificate", and only when the
      // host was built with trustNewCertificates.
      if (FTrustNew && type == RT_MsgYesNo && title == u"Certificate") {
        std::cerr << "yes (--trust-new-certificates)\n";
        return true;
      }
      if (!NextAnswer(type == RT_MsgYesNo ? "yes/no" : "ok/cancel", false, answer)) return false;
      return IsYes(answer);
    }
    default: {
      // Only the two password kinds are read hidden.
      const bool secret = type == RT_Password || type == RT_PasswordFirewall;
      std::string prompt = head + PromptText(type, body);
      // A preset is shown in brackets for fields that are not secret, so a preset password is
      // never printed.
      if (!secret && returned != nullptr && returned[0] != 0)
        prompt += " [" + U8(returned) + "]";
      if (!NextAnswer(prompt, secret, answer)) return false;
      // Only the exact text "<cancel>" counts; it returns false without touching the plugin's
      // buffer.
      if (answer == kCancelAnswer) {  // the Cancel button
        FPromptCancelled = true;
        return false;
      }
      if (returned != nullptr && maxlen > 0) {
        std::u16string value = arcavel::Utf8ToUtf16(answer);
        // For a secret field, an empty answer still writes: n is 0, so the preset is cleared to an
        // empty string.
        if (!value.empty() || secret) {  // an empty answer keeps the preset shown
          // The copy is cut to fit the terminator. Example: maxlen 5 and "abcdefg" store "abcd"
          // and a 0.
          const std::size_t n = std::min(value.size(), static_cast<std::size_t>(maxlen - 1));
          value.copy(returned, n);
          returned[n] = 0;
        }
        arcavel::WipeString(value);
      }
      // The answer may be a password: nothing of it stays behind.
      arcavel::WipeString(answer);
      return true;
    }
  }
}

}  // namespace arvfs
