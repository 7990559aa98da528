// A recording file manager for tests: the three host callbacks as real C
// function pointers, answering requests from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/totalcmd_plugin.h"

namespace arcavel::test {

struct TRecordedRequest {
  std::int32_t PluginNr;
  std::int32_t Type;
  std::u16string Title;
  std::u16string Text;
};

class TFakeHost {
 public:
  TFakeHost();
  ~TFakeHost();
  TFakeHost(const TFakeHost&) = delete;
  TFakeHost& operator=(const TFakeHost&) = delete;

  TProceduresRecord Procedures() const;

  // Answers of the request callback, in order; true when none is left.
  std::deque<bool> Answers;
  // Texts typed into prompts, in order. Written as a file manager writes
  // them: up to maxlen characters, then the terminator.
  std::deque<TSecureText> Typed;
  std::vector<TRecordedRequest> Requests;
  // When set, answers every request instead of Answers and Typed: typed
  // holds the preset of a prompt and takes what is typed; false is
  // Cancel (or No).
  std::function<bool(const TRecordedRequest&, TSecureText& typed)> Responder;
  // Every percentage the progress callback was told, in order; from the
  // first report at or above AbortAt (when set) the user aborts.
  std::vector<std::int32_t> Progress;
  // The source and target names of every progress report, in order.
  std::vector<std::pair<std::u16string, std::u16string>> ProgressNames;
  // The lines of the log callback, in order.
  std::vector<std::u16string> Logged;
  std::int32_t AbortAt = -1;

 private:
  static wfx::BOOL32 Request(std::int32_t pluginNr, std::int32_t type, wfx::WCHAR16* title,
                             wfx::WCHAR16* text, wfx::WCHAR16* returned, std::int32_t maxlen);
  static std::int32_t OnProgress(std::int32_t, wfx::WCHAR16*, wfx::WCHAR16*, std::int32_t);
  static void Log(std::int32_t, std::int32_t, wfx::WCHAR16*);
};

}  // namespace arcavel::test
