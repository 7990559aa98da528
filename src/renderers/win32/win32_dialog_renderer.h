// The plugin's dialogs on Windows: the form description drawn with the
// system's own controls, built in code inside the plugin's DLL (no toolkit
// in the host's process). The dialog is modal for the host's main window
// (disabled while it is open) and runs its own message loop with
// IsDialogMessage, so Tab, Enter and Esc work as in any dialog. Common
// Controls 6 (cue banners, balloon tips) come from the DLL's manifest,
// activated around the dialog. Every control carries its form id as the
// window property "ArcavelControl" (an atom), so a test can find it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ports/dialogs.h"

namespace arcavel {

class TWin32DialogRenderer final : public IDialogs {
 public:
  TWin32DialogRenderer();
  ~TWin32DialogRenderer() override;
  TWin32DialogRenderer(const TWin32DialogRenderer&) = delete;
  TWin32DialogRenderer& operator=(const TWin32DialogRenderer&) = delete;

  bool Available() override { return true; }
  // A visible top-level window of this process (the file manager's).
  bool HostWindow() override;
  void SetOwner(std::uintptr_t window) override { FOwner = window; }
  std::optional<TSecureString> ShowModal(std::string_view form, const TDialogEventHandler& onEvent) override;
  // Closes every dialog open now as cancelled (from any thread) and opens
  // none after.
  void CloseAll() override;

 private:
  std::uintptr_t FOwner = 0;
  void* FActivation = nullptr;  // the activation context of the DLL's manifest
};

}  // namespace arcavel
