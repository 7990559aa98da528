// The dialogs port on Linux: a renderer process (arcavel-ui next to the
// plugin, or the program named by ARCAVEL_UI) draws the forms. The plugin
// speaks JSON lines with it over a socket pair:
//   renderer, once started: {"ready":true,"hostwindow":true|false}
//                           or {"ready":false,"reason":"..."} and it ends
//   plugin:   {"show":FORM}
//   renderer: one event per line
//   plugin:   {"reply":ANSWER} for each; an answer that closes the form
//             ends the dialog:
//   renderer: {"closed":true} once the window is gone; then it waits for
//             the next "show".
// The renderer is started on first use and kept; one that dies is started
// again once. The plugin waits for the renderer's lines without pumping the
// host's loop (the renderer makes itself the host window's modal child).
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/ports/dialogs.h"
#include "platform/posix/helper_process.h"

namespace arcavel {

class TRendererDialogs final : public IDialogs {
 public:
  // program: the renderer; startWaitMs: how long it may take to be ready.
  // needsDisplay: the program draws on an X display, and is not started
  // where there is none (DISPLAY unset): the host's prompts answer at once.
  TRendererDialogs(std::string program, bool needsDisplay, int startWaitMs = 2000);
  ~TRendererDialogs() override;
  TRendererDialogs(const TRendererDialogs&) = delete;
  TRendererDialogs& operator=(const TRendererDialogs&) = delete;

  bool Available() override;
  bool HostWindow() override { return Available() && FHostWindow; }
  std::optional<TSecureString> ShowModal(std::string_view form, const TDialogEventHandler& onEvent) override;
  // Shuts the socket of the dialog open now (its ShowModal answers nullopt
  // at once) and refuses later dialogs.
  void CloseAll() override;

 private:
  bool Start();
  void Stop();

  std::string FProgram;
  bool FNeedsDisplay;
  int FStartWaitMs;
  std::optional<posix_helper::THelper> FRenderer;
  bool FHostWindow = false;
  int FStarts = 0;  // a renderer that died is started again once
  // Guards the two below, which another thread reads in CloseAll.
  std::mutex FCloseGuard;
  bool FClosed = false;
  int FOpenSocket = -1;  // the socket a ShowModal waits on
};

}  // namespace arcavel
