// The clipboard port on Linux: an X11 selection lives only while its owner
// answers for it, and a plugin has no event loop of its own, so a companion
// process (arcavel-ui, next to the plugin) owns the CLIPBOARD selection for
// each copied text, serves it to whoever pastes, marks secrets for clipboard
// managers, clears it at its deadline or when told, and reports what it did.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ports/clipboard.h"
#include "platform/posix/helper_process.h"

namespace arcavel {

class TX11Clipboard final : public IClipboard {
 public:
  // helper: the companion program's path.
  explicit TX11Clipboard(std::string helper) : FHelper(std::move(helper)) {}
  ~TX11Clipboard() override;
  TX11Clipboard(const TX11Clipboard&) = delete;
  TX11Clipboard& operator=(const TX11Clipboard&) = delete;

  bool Available() override;
  bool SetText(std::u16string_view text, bool secret) override;
  bool Clear(bool onlyOurs) override;
  void SetClearAfter(std::int64_t ms) override { FClearAfterMs = ms; }
  std::u16string UnavailableReason() override;

 private:
  using THelper = posix_helper::THelper;
  // The helper's final report ("cleared", "taken", "failed"), waiting at
  // most waitMs; empty when none came.
  std::string FinalReport(THelper& helper, int waitMs);
  void Reap(THelper& helper);

  std::string FHelper;
  std::int64_t FClearAfterMs = 0;
  std::optional<THelper> FCurrent;
};

}  // namespace arcavel
