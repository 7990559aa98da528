// arcavel-ui: the plugin's companion process on X11. A file manager gives a
// plugin no event loop, but an X11 selection lives only as long as its owner
// answers requests for it; this program owns the CLIPBOARD selection for the
// plugin and serves the text it was given to any application that pastes,
// until another application takes the selection, the plugin asks it to
// clear, its deadline passes, or the plugin goes away.
//
//   arcavel-ui clipboard [--secret] [--clear-after MS]
//   arcavel-ui render      (the plugin's dialogs; see renderer.cpp)
//
// Standard input: the text's length in bytes on one line, then the text
// (UTF-8); afterwards one command per line ("clear"). Standard output, one
// line each: "owned" once the selection is ours (or "failed"), and at the
// end "cleared" (this program emptied the clipboard), "taken" (another
// application owns it now) or "failed".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "renderer.h"

namespace {

// The text is wiped whatever way the program ends.
struct TSecretText {
  std::string Bytes;
  ~TSecretText() {
    volatile char* p = Bytes.data();
    for (std::size_t i = 0; i < Bytes.size(); ++i) p[i] = 0;
  }
};

void Say(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Reads exactly n bytes from standard input.
bool ReadExactly(std::string& out, std::size_t n) {
  out.resize(n);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(0, out.data() + done, n - done);
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

bool ReadLine(std::string& line) {
  line.clear();
  char c;
  for (;;) {
    const ssize_t r = ::read(0, &c, 1);
    if (r <= 0) return false;
    if (c == '\n') return true;
    line.push_back(c);
    if (line.size() > 64) return false;
  }
}

class TSelectionOwner {
 public:
  TSelectionOwner(Display* display, const std::string& text, bool secret)
      : FDisplay(display), FText(text), FSecret(secret) {
    FWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Property changes give the server's time for taking the selection.
    XSelectInput(display, FWindow, PropertyChangeMask);
    FClipboard = XInternAtom(display, "CLIPBOARD", False);
    FTargets = XInternAtom(display, "TARGETS", False);
    FUtf8 = XInternAtom(display, "UTF8_STRING", False);
    FText_ = XInternAtom(display, "TEXT", False);
    FPlainUtf8 = XInternAtom(display, "text/plain;charset=utf-8", False);
    FPlain = XInternAtom(display, "text/plain", False);
    FPasswordHint = XInternAtom(display, "x-kde-passwordManagerHint", False);
    FTimestamp = XInternAtom(display, "TIMESTAMP", False);
  }
  ~TSelectionOwner() { XDestroyWindow(FDisplay, FWindow); }

  bool Take() {
    // A zero-length property append yields a PropertyNotify with the time.
    XChangeProperty(FDisplay, FWindow, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    for (;;) {
      XNextEvent(FDisplay, &event);
      if (event.type == PropertyNotify && event.xproperty.window == FWindow) break;
    }
    FTime = event.xproperty.time;
    XSetSelectionOwner(FDisplay, FClipboard, FWindow, FTime);
    XFlush(FDisplay);
    return XGetSelectionOwner(FDisplay, FClipboard) == FWindow;
  }

  bool StillOwner() { return XGetSelectionOwner(FDisplay, FClipboard) == FWindow; }

  // Empties the clipboard when it is still ours.
  bool Clear() {
    if (!StillOwner()) return false;
    XSetSelectionOwner(FDisplay, FClipboard, None, FTime);
    XFlush(FDisplay);
    return true;
  }

  // Handles one event; false when the selection was taken by another owner.
  bool Handle(XEvent& event) {
    if (event.type == SelectionClear && event.xselectionclear.selection == FClipboard) return false;
    if (event.type != SelectionRequest) return true;
    const XSelectionRequestEvent& req = event.xselectionrequest;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = req.display;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    reply.xselection.property = None;
    const Atom property = req.property != None ? req.property : req.target;
    const auto* bytes = reinterpret_cast<const unsigned char*>(FText.data());
    const int length = static_cast<int>(FText.size());
    if (req.selection == FClipboard) {
      if (req.target == FTargets) {
        std::vector<Atom> targets{FTargets, FTimestamp, FUtf8, XA_STRING, FText_, FPlainUtf8, FPlain};
        if (FSecret) targets.push_back(FPasswordHint);
        XChangeProperty(FDisplay, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets.data()), static_cast<int>(targets.size()));
        reply.xselection.property = property;
      } else if (req.target == FTimestamp) {
        long time = static_cast<long>(FTime);
        XChangeProperty(FDisplay, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&time), 1);
        reply.xselection.property = property;
      } else if (req.target == FUtf8 || req.target == XA_STRING || req.target == FText_ ||
                 req.target == FPlainUtf8 || req.target == FPlain) {
        const Atom type = req.target == FText_ ? FUtf8 : req.target;
        XChangeProperty(FDisplay, req.requestor, property, type, 8, PropModeReplace, bytes, length);
        reply.xselection.property = property;
      } else if (FSecret && req.target == FPasswordHint) {
        // Clipboard managers read this and keep no history of the text.
        static const unsigned char kSecret[] = "secret";
        XChangeProperty(FDisplay, req.requestor, property, FUtf8, 8, PropModeReplace, kSecret, 6);
        reply.xselection.property = property;
      }
    }
    XSendEvent(FDisplay, req.requestor, False, NoEventMask, &reply);
    XFlush(FDisplay);
    return true;
  }

 private:
  Display* FDisplay;
  const std::string& FText;
  bool FSecret;
  Window FWindow;
  Time FTime = CurrentTime;
  Atom FClipboard, FTargets, FUtf8, FText_, FPlainUtf8, FPlain, FPasswordHint, FTimestamp;
};

int Clipboard(bool secret, long clearAfterMs) {
  TSecretText text;
  std::string line;
  if (!ReadLine(line)) return 2;
  const long long size = std::atoll(line.c_str());
  if (size < 0 || size > (1 << 20) || !ReadExactly(text.Bytes, static_cast<std::size_t>(size))) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    Say("failed");
    return 1;
  }
  int result = 0;
  {
    TSelectionOwner owner(display, text.Bytes, secret);
    if (!owner.Take()) {
      Say("failed");
      XCloseDisplay(display);
      return 1;
    }
    Say("owned");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(clearAfterMs);
    bool done = false;
    while (!done) {
      while (XPending(display) > 0 && !done) {
        XEvent event;
        XNextEvent(display, &event);
        if (!owner.Handle(event)) {
          Say("taken");
          done = true;
        }
      }
      if (done) break;
      int waitMs = -1;
      if (clearAfterMs > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          Say(owner.Clear() ? "cleared" : "taken");
          break;
        }
        waitMs = static_cast<int>(left.count());
      }
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
      if (::poll(fds, 2, waitMs) < 0) continue;
      if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
        // A command, or the plugin gone: both end the service; the text goes
        // with it unless someone else owns the clipboard by now.
        std::string command;
        const bool read = ReadLine(command);
        if (!read || command == "clear") {
          Say(owner.Clear() ? "cleared" : "taken");
          break;
        }
      }
    }
  }
  XCloseDisplay(display);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "render") == 0) return arcavel_ui::Render();
  if (argc < 2 || std::strcmp(argv[1], "clipboard") != 0) {
    std::fprintf(stderr, "usage: arcavel-ui clipboard [--secret] [--clear-after MS] | arcavel-ui render\n");
    return 2;
  }
  bool secret = false;
  long clearAfter = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--secret") == 0) secret = true;
    else if (std::strcmp(argv[i], "--clear-after") == 0 && i + 1 < argc) clearAfter = std::atol(argv[++i]);
    else return 2;
  }
  return Clipboard(secret, clearAfter);
}
