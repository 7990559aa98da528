// The clipboard port on Linux (see x11_clipboard.h).
#include "platform/posix/x11_clipboard.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/secure.h"
#include "common/text.h"

namespace arcavel {

using posix_helper::ReadLine;
using posix_helper::SendAll;

TX11Clipboard::~TX11Clipboard() {
  // The plugin goes: a secret still on the clipboard goes with it.
  if (FCurrent) {
    SendAll(FCurrent->Socket, "clear\n", 6);
    FinalReport(*FCurrent, 1000);
    Reap(*FCurrent);
  }
}

bool TX11Clipboard::Available() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0' && ::access(FHelper.c_str(), X_OK) == 0;
}

std::u16string TX11Clipboard::UnavailableReason() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    return u"The clipboard cannot be reached: there is no X display (DISPLAY is not set).";
  if (::access(FHelper.c_str(), X_OK) != 0)
    return u"The clipboard cannot be reached: " + Utf8ToUtf16(FHelper) + u" is missing.";
  return {};
}

std::string TX11Clipboard::FinalReport(THelper& helper, int waitMs) {
  for (;;) {
    const auto line = ReadLine(helper.Socket, waitMs, 64);
    if (!line) return {};
    if (*line == "cleared" || *line == "taken" || *line == "failed") return std::string(View(*line));
  }
}

void TX11Clipboard::Reap(THelper& helper) { posix_helper::Reap(helper); }

bool TX11Clipboard::SetText(std::u16string_view text, bool secret) {
  if (!Available()) return false;
  std::vector<std::string> args{FHelper, "clipboard"};
  if (secret) args.emplace_back("--secret");
  if (FClearAfterMs > 0) {
    args.emplace_back("--clear-after");
    args.emplace_back(std::to_string(FClearAfterMs));
  }
  const std::optional<THelper> started = posix_helper::Spawn(FHelper, std::move(args));
  if (!started) return false;
  THelper helper = *started;
  TSecureString bytes = Utf16ToUtf8Secure(text);
  const std::string header = std::to_string(bytes.size()) + "\n";
  const bool sent = SendAll(helper.Socket, header.data(), header.size()) &&
                    SendAll(helper.Socket, bytes.data(), bytes.size());
  WipeString(bytes);
  const auto owned = sent ? ReadLine(helper.Socket, 3000, 64) : std::nullopt;
  if (!owned || View(*owned) != "owned") {
    Reap(helper);
    return false;
  }
  // The new owner has taken the selection from the previous helper, which
  // has reported that and ends.
  if (FCurrent) {
    FinalReport(*FCurrent, 200);
    Reap(*FCurrent);
  }
  FCurrent = helper;
  return true;
}

bool TX11Clipboard::Clear(bool /*onlyOurs*/) {
  // Only what the helper owns can be cleared: another application's text is
  // never touched.
  if (!FCurrent) return false;
  THelper& helper = *FCurrent;
  // Cleared at its deadline already (reported once), or taken by someone else.
  pollfd p{helper.Socket, POLLIN, 0};
  std::string report;
  if (::poll(&p, 1, 0) > 0) report = FinalReport(helper, 500);
  if (report.empty()) {
    if (SendAll(helper.Socket, "clear\n", 6)) report = FinalReport(helper, 2000);
  }
  Reap(helper);
  FCurrent.reset();
  return report == "cleared";
}

}  // namespace arcavel
