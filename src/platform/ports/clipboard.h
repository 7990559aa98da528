// Clipboard port: the system clipboard as the plugin uses it — text in,
// secrets marked so that clipboard histories, cloud sync and clipboard
// managers leave them out, and clearing only what is still the plugin's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arcavel {

class IClipboard {
 public:
  virtual ~IClipboard() = default;
  // False where no clipboard can be reached (then every other call fails).
  virtual bool Available() = 0;
  // Replaces the clipboard's content with text; false when it was not set.
  virtual bool SetText(std::u16string_view text, bool secret) = 0;
  // Empties the clipboard; with onlyOurs only while it still holds the text
  // this plugin put there. False when nothing was cleared.
  virtual bool Clear(bool onlyOurs) = 0;
  // Where the plugin's own timer runs only when the host calls the plugin,
  // the clipboard clears a secret itself after ms (0: never); Clear still
  // reports that clearing once.
  virtual void SetClearAfter(std::int64_t /*ms*/) {}
  // Why the clipboard cannot be reached (empty when it can).
  virtual std::u16string UnavailableReason() { return {}; }
};

}  // namespace arcavel
