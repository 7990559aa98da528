#include "platform/posix/renderer_dialogs.h"

#include <sys/socket.h>

#include <cstdlib>

#include "common/scope_guard.h"


namespace arcavel {

namespace {
// A form or an answer is a few kilobytes; the report dialog's rows are the
// largest.
constexpr std::size_t kMaxLine = 16 * 1024 * 1024;

// Whether compact JSON text has the top-level-or-nested member "name":value
// written exactly so. Inside a JSON string a quote is always escaped, so
// the pattern cannot come from a text a user typed.
bool HasMember(std::string_view json, std::string_view name, std::string_view value = {}) {
  for (const char* lead : {"{\"", ",\""}) {
    std::string pattern = lead;
    pattern.append(name);
    pattern += "\":";
    pattern.append(value);
    if (json.find(pattern) != std::string_view::npos) return true;
  }
  return false;
}
}  // namespace

TRendererDialogs::TRendererDialogs(std::string program, bool needsDisplay, int startWaitMs)
    : FProgram(std::move(program)), FNeedsDisplay(needsDisplay), FStartWaitMs(startWaitMs) {}

TRendererDialogs::~TRendererDialogs() { Stop(); }

void TRendererDialogs::Stop() {
  if (FRenderer) posix_helper::Reap(*FRenderer);
  FRenderer.reset();
}

bool TRendererDialogs::Start() {
  {
    std::lock_guard<std::mutex> guard(FCloseGuard);
    if (FClosed) return false;
  }
  if (FRenderer) return true;
  if (FStarts >= 2) return false;
  const char* display = std::getenv("DISPLAY");
  if (FNeedsDisplay && (display == nullptr || *display == '\0')) {
    FStarts = 2;
    return false;
  }
  ++FStarts;
  auto started = posix_helper::Spawn(FProgram, {FProgram, "render"});
  if (!started) {
    FStarts = 2;  // a program that cannot be started is not tried again
    return false;
  }
  FRenderer = *started;
  const auto ready = posix_helper::ReadLine(FRenderer->Socket, FStartWaitMs, 4096);
  if (!ready || !HasMember(View(*ready), "ready", "true")) {
    Stop();
    FStarts = 2;  // no display, or no renderer there: the host's prompts
    return false;
  }
  FHostWindow = HasMember(View(*ready), "hostwindow", "true");
  return true;
}

bool TRendererDialogs::Available() { return Start(); }

void TRendererDialogs::CloseAll() {
  std::lock_guard<std::mutex> guard(FCloseGuard);
  FClosed = true;
  // The waiting read ends at once; the renderer sees its socket end and goes.
  if (FOpenSocket >= 0) ::shutdown(FOpenSocket, SHUT_RDWR);
}

std::optional<TSecureString> TRendererDialogs::ShowModal(std::string_view form, const TDialogEventHandler& onEvent) {
  if (!Start()) return std::nullopt;
  const int socket = FRenderer->Socket;
  {
    std::lock_guard<std::mutex> guard(FCloseGuard);
    if (FClosed) return std::nullopt;
    FOpenSocket = socket;
  }
  TScopeExit notOpen([this] {
    std::lock_guard<std::mutex> guard(FCloseGuard);
    FOpenSocket = -1;
  });
  TSecureString line = "{\"show\":";
  line.append(form.data(), form.size());
  line += "}\n";
  if (!posix_helper::SendAll(socket, line.data(), line.size())) {
    Stop();
    return std::nullopt;
  }
  for (;;) {
    std::optional<TSecureString> event = posix_helper::ReadLine(socket, -1, kMaxLine);
    if (!event) {
      Stop();  // the renderer went away; the next dialog starts it again
      return std::nullopt;
    }
    TSecureString answer = onEvent(View(*event));
    TSecureString out = "{\"reply\":";
    out += answer;
    out += "}\n";
    if (!posix_helper::SendAll(socket, out.data(), out.size())) {
      Stop();
      return std::nullopt;
    }
    // The closing answer carries "close" at its top level (the controls'
    // members are other names).
    // The renderer confirms that the window is gone before the plugin goes
    // on (focus back with the host, nothing typed into a closing window).
    if (HasMember(View(answer), "close")) {
      const auto closed = posix_helper::ReadLine(socket, 5000, 4096);
      if (!closed || !HasMember(View(*closed), "closed")) Stop();
      return answer;
    }
  }
}

}  // namespace arcavel
