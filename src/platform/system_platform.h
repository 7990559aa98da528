// The system implementations of every platform port, bundled for the library
// (src/platform/posix on Linux).
#pragma once

#include <functional>
#include <memory>

#include "platform/platform.h"

namespace arcavel {

class TSystemPlatform {
 public:
  TSystemPlatform();
  ~TSystemPlatform();
  TSystemPlatform(const TSystemPlatform&) = delete;
  TSystemPlatform& operator=(const TSystemPlatform&) = delete;

  TPlatform& Platform() { return *FPlatform; }
  // How timers that fire from the host's message loop (where the system
  // has one for them) enter the library: entry(run) calls run holding what
  // a call of the host holds. Elsewhere timers run at the library's entry
  // points only and this is not used.
  void SetTimerEntry(std::function<void(const std::function<void()>&)> entry);
  // The renderer of the plugin's dialogs where the platform has none of its
  // own (Windows: built above this layer); null restores the default.
  void SetDialogRenderer(IDialogs* renderer);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::unique_ptr<TPlatform> FPlatform;
};

}  // namespace arcavel
