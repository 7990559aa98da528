// The view-model of the "Copy/Move Result" report shown when a multi-file
// copy, move or rename had failures: the counts, the failed items (grouped
// under their error, or one by one; the choice is kept) with the headings in
// bold and the messages in italics, and a copy of the details to the
// clipboard.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialogs/dialog_model.h"

namespace arcavel {

struct TReportCounts {
  std::int32_t CreatedBoxes = 0;
  std::int32_t BoxErrors = 0;
  std::u16string RecordLabel;  // "Copied Files/Records:", "Moved …", "Renamed …"
  std::int32_t Records = 0;
  std::int32_t RecordErrors = 0;
};

// One failed item.
struct TReportLine {
  std::u16string Object;   // the record or entry (or its folder, ending in "\")
  std::u16string Tag;      // what failed: "[WRITE] ", "[DELETE] ", ...
  std::u16string Message;  // why
  std::u16string Key;      // lines of one key share a heading when grouped
};

struct TReportServices {
  // The grouping choice changed: kept for later reports.
  std::function<void(bool grouping)> SaveGrouping;
  // Puts the details on the clipboard.
  std::function<bool(std::u16string_view text)> Copy;
};

class TReportDialogModel final : public TDialogModel {
 public:
  TReportDialogModel(const TReportCounts& counts, std::vector<TReportLine> lines, bool grouping,
                     TReportServices services);
  bool Grouping() const { return FGrouping; }
  // How many times a copy beeps (it is heard, not seen).
  static constexpr std::int32_t kCopyBeeps = 3;

 private:
  void OnEvent(const TDlgEvent& event) override;
  void FillDetails();

  std::vector<TReportLine> FLines;
  bool FGrouping;
  TReportServices FServices;
};

}  // namespace arcavel
