// The view-model of the "Copy/Move Result" report shown when a multi-file
// copy, move or rename had failures: the counts, the failed items (grouped
// under their error, or one by one; the choice is kept), and a copy of the
// details to the clipboard.
#pragma once

#include <functional>
#include <string>

#include "dialogs/dialog_model.h"

namespace arcavel {

struct TReportCounts {
  std::int32_t CreatedBoxes = 0;
  std::int32_t BoxErrors = 0;
  std::u16string RecordLabel;  // "Copied Files/Records:", "Moved …", "Renamed …"
  std::int32_t Records = 0;
  std::int32_t RecordErrors = 0;
};

struct TReportServices {
  // The detail lines, grouped or not.
  std::function<std::u16string(bool grouping)> Details;
  // The grouping choice changed: kept for later reports.
  std::function<void(bool grouping)> SaveGrouping;
  // Puts the details on the clipboard.
  std::function<bool(std::u16string_view text)> Copy;
};

class TReportDialogModel final : public TDialogModel {
 public:
  TReportDialogModel(const TReportCounts& counts, bool grouping, TReportServices services);
  bool Grouping() const { return FGrouping; }

 private:
  void OnEvent(const TDlgEvent& event) override;
  void FillDetails();

  bool FGrouping;
  TReportServices FServices;
};

}  // namespace arcavel
