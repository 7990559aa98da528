// The host side of the plugin's callbacks on a terminal: prompts and message
// boxes of the request callback, the progress bar, the log. Answers come from
// --answer options first, then from the terminal; without either a prompt
// fails clearly instead of hanging.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "contract/wfx_abi.h"

namespace arvfs {

class TTerminalHost {
 public:
  // trustNewCertificates answers yes to the plugin's question whether to
  // trust a server certificate it has not seen before.
  TTerminalHost(std::deque<std::string> answers, bool verbose, bool trustNewCertificates);
  // The C callbacks no longer reach a host that is gone.
  ~TTerminalHost();
  TTerminalHost(const TTerminalHost&) = delete;
  TTerminalHost& operator=(const TTerminalHost&) = delete;

  // Makes this object the one the C callbacks talk to.
  void Install();
  static arcavel::wfx::TProgressProcW ProgressProc();
  static arcavel::wfx::TLogProcW LogProc();
  static arcavel::wfx::TRequestProcW RequestProc();

  // Standard input carries commands: typed answers come from the
  // controlling terminal (/dev/tty) only.
  void PromptsFromTerminalOnly() { FTerminalOnly = true; }

  // A prompt had no answer (no --answer left and no terminal).
  bool PromptFailed() const { return FPromptFailed; }
  // A prompt was cancelled (the <cancel> answer, Ctrl+C) or had no answer
  // since ResetCommand.
  bool PromptCancelled() const { return FPromptCancelled; }
  // Prompts and message boxes shown so far (in the whole run).
  int Requests() const { return FRequests; }
  // Messages that a folder could not be read ("Boxes", "Records") shown so
  // far (in the whole run).
  int ReadFailuresTold() const { return FReadFailuresTold; }
  // The plugin told why something failed (its error log) since ResetCommand.
  int ErrorsLogged() const { return FErrorsLogged; }
  // Answers a command of arvfs gives on the user's behalf, before any other;
  // DropOwnAnswers takes back those not used.
  void AnswerFirst(const std::vector<std::string>& answers);
  void DropOwnAnswers();
  // A new command starts: the flags above start again.
  void ResetCommand();
  void FinishProgress();

  std::int32_t OnProgress(const std::u16string& source, const std::u16string& target, std::int32_t percent);
  void OnLog(std::int32_t msgType, const std::u16string& text);
  bool OnRequest(std::int32_t type, const std::u16string& title, const std::u16string& text,
                 char16_t* returned, std::int32_t maxlen);

 private:
  // The next answer: from the queue, else typed (hidden for secrets).
  bool NextAnswer(const std::string& prompt, bool secret, std::string& answer);

  std::deque<std::string> FAnswers;
  bool FVerbose;
  bool FTrustNew;
  bool FTerminalOnly = false;
  bool FPromptFailed = false;
  bool FPromptCancelled = false;
  int FErrorsLogged = 0;
  std::size_t FOwnAnswers = 0;  // of FAnswers' first, given by AnswerFirst
  int FRequests = 0;
  int FReadFailuresTold = 0;
  bool FProgressShown = false;
  // Bytes have moved in the current transfer: a transfer that ends before
  // any (an existing target, a refusal) draws no bar.
  bool FProgressMoving = false;
};

}  // namespace arvfs
