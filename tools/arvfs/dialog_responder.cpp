/*
 * Stands in for a dialog screen by answering dialogs from a script. The script is read from the
 * file an environment variable names, forms arrive on standard input as JSON lines, each form and
 * change is logged to standard error, and events go back on standard output. Run loops over shown
 * forms, and Dialog walks the script lines for one form, turning each into a check or an event.
 * Send writes an event and applies replies until the exchange stops, calling Dialog again when a
 * further form arrives mid-exchange. The script, the first failure and the current form's state
 * are shared by these methods, and once a failure is kept every later dialog is cancelled at once.
 */
#include "dialog_responder.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "common/text.h"
#include "dialogs/dialog_form.h"

namespace arvfs {
namespace {

using namespace arcavel;

// Indexed by the integer value of a control's Kind in Shown, so this order has to match
// TDlgKind's.
constexpr const char* kKinds[] = {"label", "edit",  "memo",     "static", "info", "button",
                                  "check", "combo", "progress", "image",  "list", "radio"};

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// One log line per control, e.g. "user edit [Name] \"\" disabled": an edit always shows its quoted
// text even when empty, and selected and color appear only when set (not negative, not zero).
std::string Shown(const TDlgControl& c) {
  // A masked field shows stars, as on screen.
  std::string text = c.Masked ? std::string(c.Text.size(), '*') : U8(View(c.Text));
  std::string line = c.Id + " " + kKinds[static_cast<int>(c.Kind)];
  if (!c.Label.empty()) line += " [" + U8(c.Label) + "]";
  if (!c.Text.empty() || c.Kind == TDlgKind::Edit) line += " \"" + text + "\"";
  if (!c.Enabled) line += " disabled";
  if (!c.Visible) line += " hidden";
  if (c.ReadOnly) line += " readonly";
  if (c.Masked) line += " masked";
  if (c.Kind == TDlgKind::Check) line += c.Checked ? " checked" : " unchecked";
  if (c.Selected >= 0) line += " selected=" + std::to_string(c.Selected);
  if (c.Kind == TDlgKind::Progress) line += " position=" + std::to_string(c.Position);
  if (c.Color != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, " color=%06X", c.Color);
    line += hex;
  }
  return line;
}

// The string a "check ID PROP=VALUE" line is compared with: flags as "true"/"false", color as six
// hex digits, items joined by "|"; an unknown name gives nothing, which Dialog reports as no such
// property. Unlike Shown, text is given unmasked.
std::optional<std::string> Property(const TDlgControl& c, const std::string& name) {
  const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  if (name == "text") return U8(View(c.Text));
  if (name == "label") return U8(c.Label);
  if (name == "hint") return U8(c.Hint);
  if (name == "texthint") return U8(c.TextHint);
  if (name == "enabled") return flag(c.Enabled);
  if (name == "visible") return flag(c.Visible);
  if (name == "readonly") return flag(c.ReadOnly);
  if (name == "masked") return flag(c.Masked);
  if (name == "checked") return flag(c.Checked);
  if (name == "selected") return std::to_string(c.Selected);
  if (name == "position") return std::to_string(c.Position);
  if (name == "color") {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%06X", c.Color);
    return std::string(hex);
  }
  if (name == "items") {
    std::string all;
    for (const auto& item : c.Items) all += (all.empty() ? "" : "|") + U8(item);
    return all;
  }
  return std::nullopt;
}

class TResponder {
 public:
  TResponder() {
    // Without this variable the script stays empty, so the first dialog fails as unexpected;
    // trailing CRs and leading blanks are stripped, and blank and "#" lines are dropped.
    if (const char* path = std::getenv("ARCAVEL_DIALOG_SCRIPT")) {
      std::ifstream in(path);
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        FScript.push_back(line.substr(first));
      }
    }
    // With no status path WriteStatus does nothing.
    if (const char* path = std::getenv("ARCAVEL_DIALOG_STATUS")) FStatusPath = path;
  }

  int Run() {
    // Ready, with no window of the host's to sit on: arvfs announces its
    // main window to the plugin itself.
    std::cout << "{\"ready\":true,\"hostwindow\":false}" << std::endl;
    // Written before any dialog, so a run that never shows one still reports "pending" or "ok".
    WriteStatus();
    for (std::string line; std::getline(std::cin, line);) {
      const std::string prefix = "{\"show\":";
      // Only lines beginning with the show prefix are forms; the payload is what lies between that
      // prefix and the last character, taken to be the closing brace.
      if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1) continue;
      auto form = FormFromJson(line.substr(prefix.size(), line.size() - prefix.size() - 1));
      if (!form) {
        Fail("a form that cannot be read");
        continue;
      }
      Dialog(std::move(*form));
      WriteStatus();
      // Told after every dialog, including one this side cancelled.
      std::cout << "{\"closed\":true}" << std::endl;
    }
    WriteStatus();
    return 0;
  }

 private:
  void Log(const std::string& text) { std::cerr << "dialog: " << text << std::endl; }

  // Only the first failure is kept for the status; later ones are just logged.
  void Fail(const std::string& why) {
    if (FFailure.empty()) FFailure = why;
    Log("FAILED: " + why);
    WriteStatus();
  }

  // Rewritten from scratch each time: a failure wins, else the next unused script line as pending,
  // else ok.
  void WriteStatus() {
    if (FStatusPath.empty()) return;
    std::ofstream out(FStatusPath, std::ios::trunc);
    if (!FFailure.empty())
      out << "failed: " << FFailure << '\n';
    else if (!FScript.empty())
      out << "pending: " << FScript.front() << '\n';
    else
      out << "ok\n";
  }

  // Sends one event and applies the answers until no Continue is asked.
  void Send(TDlgEvent event) {
    // Cleared after a nested dialog so the same event is not sent again while its answer is still
    // to come.
    bool send = true;
    for (;;) {
      if (send) std::cout << View(EventToJson(event)) << std::endl;
      send = true;
      std::string line;
      // Input ended: the plugin is gone, so Dialog stops reading the script and sends no cancel.
      if (!std::getline(std::cin, line)) {
        FGone = true;
        return;
      }
      if (line.rfind("{\"show\":", 0) == 0) {
        // A dialog over this one (the access code a reveal needs): answered
        // from the script's next lines, then this one goes on.
        auto form = FormFromJson(line.substr(8, line.size() - 9));
        if (!form) {
          Fail("a form that cannot be read");
          FGone = true;
          return;
        }
        // The nested Dialog overwrites the form, result, last message and gone flag, so the outer
        // dialog's are saved and put back after it.
        TDlgForm outer = FForm;
        const auto outerClosed = FClosed;
        const auto outerMessage = FLastMessage;
        Dialog(std::move(*form));
        WriteStatus();
        std::cout << "{\"closed\":true}" << std::endl;
        FForm = std::move(outer);
        FClosed = outerClosed;
        FLastMessage = outerMessage;
        // The outer exchange reads on; if input really ended, the next read sets this again.
        FGone = false;
        send = false;  // the answer to this event is still to come
        continue;
      }
      const std::string prefix = "{\"reply\":";
      auto reply = line.rfind(prefix, 0) == 0 ? ReplyFromJson(line.substr(prefix.size(), line.size() - prefix.size() - 1))
                                                 : std::nullopt;
      if (!reply) {
        Fail("an answer that cannot be read");
        FGone = true;
        return;
      }
      for (const auto& frame : reply->Frames) {
        for (const auto& c : frame.Controls) {
          // A control in a reply replaces the form's control of that id whole; ids the form lacks
          // are logged but not added.
          if (TDlgControl* mine = FForm.Find(c.Id)) *mine = c;
          Log("  > " + Shown(c) + (frame.DelayMs != 0 ? "  (shown " + std::to_string(frame.DelayMs) + " ms)" : ""));
        }
        if (!frame.Focus.empty()) FForm.Focus = frame.Focus;
      }
      // Replaced on every reply, so a reply without a message clears it; a "message" line checks
      // only the latest reply.
      FLastMessage = reply->Message;
      if (reply->Message)
        Log("  message " + std::string(reply->Message->Type == TDlgMessageType::Error     ? "error"
                                       : reply->Message->Type == TDlgMessageType::Warning ? "warning"
                                                                                          : "information") +
            ": " + U8(reply->Message->Text));
      if (!reply->Balloon.empty()) Log("  balloon at " + reply->BalloonAt + ": " + U8(reply->Balloon));
      // Closing ends the exchange even if the reply also asks to continue.
      if (reply->Close) {
        FClosed = *reply->Close;
        Log("  closed " + std::to_string(*FClosed));
        return;
      }
      // A Continue reply asks for another round, answered with a fresh Continue event carrying no
      // control id.
      if (!reply->Continue) return;
      event = TDlgEvent();
      event.Type = TDlgEventType::Continue;
    }
  }

  // Cancels the open dialog as its window's close box does.
  void Cancel() {
    TDlgEvent close;
    close.Type = TDlgEventType::Close;
    Send(close);
  }

  void Dialog(TDlgForm form) {
    FForm = std::move(form);
    FClosed.reset();
    FGone = false;
    FLastMessage.reset();
    Log(FForm.Class + " \"" + U8(FForm.Caption) + "\"");
    for (const auto& c : FForm.Controls) Log("  " + Shown(c));
    // A form marked Continue gets one Continue event before any script line is applied.
    if (FForm.Continue) {
      TDlgEvent go;
      go.Type = TDlgEventType::Continue;
      Send(go);
    }
    if (!FFailure.empty()) {
      Cancel();
      return;
    }
    // Each dialog must be announced by an "expect" line at the front of the script; otherwise it
    // fails and is cancelled.
    if (FScript.empty() || FScript.front().rfind("expect ", 0) != 0) {
      Fail("an unexpected dialog " + FForm.Class + " \"" + U8(FForm.Caption) + "\"");
      Cancel();
      return;
    }
    bool first = true;
    while (!FGone && !FScript.empty()) {
      const std::string line = FScript.front();
      std::istringstream words(line);
      std::string verb, id;
      words >> verb;
      // A second "expect" belongs to the next dialog and stays in the script.
      if (verb == "expect" && !first) break;  // the next dialog's
      // Once the dialog has closed, only "closed" and "message" lines still apply to it; any other
      // line stops the loop and is left for the next dialog.
      if (FClosed && verb != "closed" && verb != "message") break;
      FScript.pop_front();
      Log("< " + line);
      std::string rest;
      // The text after the skip-th space: "set user John Smith" with skip 2 gives "John Smith";
      // too few spaces give an empty string.
      const auto restAfter = [&](int skip) {
        std::size_t at = 0;
        for (int i = 0; i < skip; ++i) {
          at = line.find(' ', at);
          if (at == std::string::npos) return std::string();
          ++at;
        }
        return line.substr(at);
      };
      if (verb == "expect") {
        first = false;
        words >> id;
        const std::string caption = restAfter(2);
        // An empty caption checks the class alone.
        if (id != FForm.Class || (!caption.empty() && caption != U8(FForm.Caption)))
          Fail("expected " + line.substr(7) + ", got " + FForm.Class + " " + U8(FForm.Caption));
      } else if (verb == "check") {
        words >> id;
        if (id == "focus") {
          std::string want;
          words >> want;
          if (FForm.Focus != want) Fail(line + ": the focus is on " + FForm.Focus);
        } else if (id == "caption") {
          if (restAfter(2) != U8(FForm.Caption)) Fail(line + ": the caption is " + U8(FForm.Caption));
        } else {
          const std::string what = restAfter(2);
          const auto eq = what.find('=');
          const TDlgControl* c = FForm.Find(id);
          // The first "=" splits property from value: "text=a=b" asks whether text is "a=b".
          const auto have = c != nullptr && eq != std::string::npos ? Property(*c, what.substr(0, eq)) : std::nullopt;
          if (!have)
            Fail(line + ": no such control or property");
          else if (*have != what.substr(eq + 1))
            Fail(line + ": it is " + *have);
        }
      } else if (verb == "set" || verb == "select" || verb == "press" || verb == "key" || verb == "paste" ||
                 verb == "copyrow") {
        words >> id;
        const TDlgControl* c = FForm.Find(id);
        if (c == nullptr) {
          Fail(line + ": no such control");
        } else if (!c->Enabled || !c->Visible) {
          Fail(line + ": the control cannot be reached");
        } else {
          TDlgEvent e;
          e.Id = id;
          const std::string value = restAfter(2);
          if (verb == "set" && c->Kind == TDlgKind::Check) {
            e.Type = TDlgEventType::Change;
            // For a check box "on" checks it; any other word unchecks it.
            e.Checked = value == "on";
          } else if (verb == "set") {
            e.Type = TDlgEventType::Change;
            e.Text = Utf8ToUtf16Secure(value);
          } else if (verb == "select") {
            e.Type = TDlgEventType::Change;
            // atoi turns a non-number into index 0.
            e.Selected = std::atoi(value.c_str());
          } else if (verb == "press") {
            e.Type = TDlgEventType::Press;
          } else if (verb == "key") {
            e.Type = TDlgEventType::Key;
            e.Key = value;
          } else if (verb == "paste") {
            e.Type = TDlgEventType::Paste;
            e.Text = Utf8ToUtf16Secure(value);
          } else {
            // copyrow is a Press that carries the row number in Line.
            e.Type = TDlgEventType::Press;
            e.Line = std::atoi(value.c_str());
          }
          Send(std::move(e));
        }
      } else if (verb == "sleep") {
        // The user takes a while (an access code's time-out runs out).
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(restAfter(1).c_str())));
      } else if (verb == "close") {
        Cancel();
      } else if (verb == "message") {
        const std::string want = restAfter(1);
        std::string have;
        if (FLastMessage) {
          have = FLastMessage->Type == TDlgMessageType::Error     ? "error "
                 : FLastMessage->Type == TDlgMessageType::Warning ? "warning "
                                                                  : "information ";
          have += U8(FLastMessage->Text);
        }
        if (have != want) Fail(line + ": the message was \"" + have + "\"");
      } else if (verb == "closed") {
        const std::string want = restAfter(1);
        if (!FClosed || std::to_string(*FClosed) != want)
          Fail(line + (FClosed ? ": it closed with " + std::to_string(*FClosed) : ": it is still open"));
      } else {
        Fail("unknown script line: " + line);
      }
      // The first failure stops the script; the remaining lines stay, and the status shows the
      // failure.
      if (!FFailure.empty()) break;
    }
    // Still open when its lines ran out: a failure unless one is already kept, and the dialog is
    // cancelled.
    if (!FClosed && !FGone) {
      if (FFailure.empty()) Fail("the script ended with " + FForm.Class + " still open");
      Cancel();
    }
  }

  // Script lines not yet used; the front one is next.
  std::deque<std::string> FScript;
  std::string FStatusPath;
  std::string FFailure;
  TDlgForm FForm;
  // The result the dialog closed with; empty while it is open.
  std::optional<std::int32_t> FClosed;
  std::optional<TDlgMessage> FLastMessage;
  // Set when input ended or an answer could not be read, ending the current dialog without a
  // cancel.
  bool FGone = false;
};

}  // namespace

// One responder per run, holding the whole script.
int RunDialogResponder() { return TResponder().Run(); }

}  // namespace arvfs
