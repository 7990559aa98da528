// The clipboard and dialog ports where the platform has none (yet): every
// call answers "not available", so callers take their fallbacks.
#pragma once

#include "platform/ports/clipboard.h"
#include "platform/ports/dialogs.h"

namespace arcavel {

class TUnavailableClipboard final : public IClipboard {
 public:
  bool Available() override { return false; }
  bool SetText(std::u16string_view, bool) override { return false; }
  bool Clear(bool) override { return false; }
};

class TUnavailableDialogs final : public IDialogs {
 public:
  bool Available() override { return false; }
  std::optional<TSecureString> ShowModal(std::string_view, const TDialogEventHandler&) override {
    return std::nullopt;
  }
};

}  // namespace arcavel
