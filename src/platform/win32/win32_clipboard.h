// The clipboard port on Windows: Unicode text; a secret also carries the
// formats that keep it out of clipboard monitors, the clipboard history and
// cloud clipboard sync; clearing only while the clipboard still holds what
// the plugin put there (by the clipboard's sequence number), zeroing the
// text first.
#pragma once

#include <windows.h>

#include "platform/ports/clipboard.h"

namespace arcavel {

class TWin32Clipboard final : public IClipboard {
 public:
  bool Available() override { return true; }
  bool SetText(std::u16string_view text, bool secret) override;
  bool Clear(bool onlyOurs) override;

 private:
  DWORD FOurSequence = 0;
  bool FOurs = false;
};

}  // namespace arcavel
