// The dialogs port as the platform set hands it out: a slot whose renderer
// the library's composition can set (a renderer that is built above the
// platform layer, from the dialogs' form description). Without one every
// call answers "not available".
#pragma once

#include "platform/ports/dialogs.h"
#include "platform/unavailable_ui.h"

namespace arcavel {

class TDialogSlot final : public IDialogs {
 public:
  explicit TDialogSlot(IDialogs* initial = nullptr) : FTarget(initial) {}
  void Set(IDialogs* target) { FTarget = target; }
  bool Available() override { return Target().Available(); }
  bool HostWindow() override { return Target().HostWindow(); }
  void SetOwner(std::uintptr_t window) override { Target().SetOwner(window); }
  std::optional<TSecureString> ShowModal(std::string_view form, const TDialogEventHandler& onEvent) override {
    return Target().ShowModal(form, onEvent);
  }
  void CloseAll() override { Target().CloseAll(); }

 private:
  IDialogs& Target() { return FTarget != nullptr ? *FTarget : FNone; }
  IDialogs* FTarget;
  TUnavailableDialogs FNone;
};

}  // namespace arcavel
