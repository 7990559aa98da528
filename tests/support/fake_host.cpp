// Recording file manager (see fake_host.h).
#include "support/fake_host.h"

#include <algorithm>

namespace arcavel::test {
namespace {
// The host the static callbacks report to, the last one constructed; plain C function pointers
// carry no object, so this is how they reach it.
TFakeHost* gCurrent = nullptr;
// A null string from the caller is recorded as empty.
std::u16string Str(const wfx::WCHAR16* s) { return s != nullptr ? std::u16string(s) : std::u16string(); }
}  // namespace

TFakeHost::TFakeHost() { gCurrent = this; }
// From here on the callbacks answer false or 0 and record nothing.
TFakeHost::~TFakeHost() { gCurrent = nullptr; }

TProceduresRecord TFakeHost::Procedures() const { return TProceduresRecord{&OnProgress, &Log, &Request}; }

wfx::BOOL32 TFakeHost::Request(std::int32_t pluginNr, std::int32_t type, wfx::WCHAR16* title,
                               wfx::WCHAR16* text, wfx::WCHAR16* returned, std::int32_t maxlen) {
  if (gCurrent == nullptr) return wfx::kFalse;
  // Every request is recorded before it is answered.
  gCurrent->Requests.push_back({pluginNr, type, Str(title), Str(text)});
  // When set, the responder answers alone: Answers and Typed are left untouched.
  if (gCurrent->Responder) {
    const bool prompt = returned != nullptr && maxlen > 0;
    TSecureText typed = prompt ? TSecureText(returned) : TSecureText();
    // A copy, because Requests may grow while the responder runs.
    const TRecordedRequest request = gCurrent->Requests.back();
    const bool ok = gCurrent->Responder(request, typed);
    if (ok && prompt) {
      const std::size_t n = std::min(typed.size(), static_cast<std::size_t>(maxlen));
      typed.copy(returned, n);
      returned[n] = 0;
    }
    return ok ? wfx::kTrue : wfx::kFalse;
  }
  // Scripted texts are taken only by requests that pass a prompt buffer, while every request,
  // prompt or not, takes the next answer, which is true once the queue is empty.
  if (returned != nullptr && maxlen > 0 && !gCurrent->Typed.empty()) {
    const TSecureText typed = gCurrent->Typed.front();
    gCurrent->Typed.pop_front();
    const std::size_t n = std::min(typed.size(), static_cast<std::size_t>(maxlen));
    typed.copy(returned, n);
    returned[n] = 0;
  }
  bool answer = true;
  if (!gCurrent->Answers.empty()) {
    answer = gCurrent->Answers.front();
    gCurrent->Answers.pop_front();
  }
  return answer ? wfx::kTrue : wfx::kFalse;
}

std::int32_t TFakeHost::OnProgress(std::int32_t, wfx::WCHAR16* source, wfx::WCHAR16* target, std::int32_t percent) {
  if (gCurrent == nullptr) return 0;
  gCurrent->Progress.push_back(percent);
  gCurrent->ProgressNames.emplace_back(Str(source), Str(target));
  // With AbortAt 50, reports of 0, 25 and 50 answer 0, 0 and 1, the 1 being the user's abort.
  return gCurrent->AbortAt >= 0 && percent >= gCurrent->AbortAt ? 1 : 0;
}
void TFakeHost::Log(std::int32_t, std::int32_t, wfx::WCHAR16* text) {
  if (gCurrent != nullptr) gCurrent->Logged.push_back(Str(text));
}

}  // namespace arcavel::test
