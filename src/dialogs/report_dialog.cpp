#include "dialogs/report_dialog.h"

#include "common/text.h"
#include "dialogs/form_build.h"

namespace arcavel {

using namespace form_build;

TReportDialogModel::TReportDialogModel(const TReportCounts& counts, bool grouping, TReportServices services)
    : FGrouping(grouping), FServices(std::move(services)) {
  FForm.Class = "TCopyMoveResultDlg";
  FForm.Caption = u"Copy/Move Result";
  FForm.MinWidth = 400;
  FForm.MinHeight = 400;
  const auto row = [&](const char* label, const char* count, std::u16string text, std::int32_t value) {
    TDlgControl& l = FForm.Add(Label(label, std::move(text)));
    l.Row = label;
    TDlgControl& n = FForm.Add(Control(count, TDlgKind::Static));
    const std::u16string number = IntToStr(value);
    n.Text.assign(number.data(), number.size());
    n.Bold = true;
    n.Row = label;
  };
  row("stBoxNew", "stBoxNewCount", u"Created Safe Boxes:", counts.CreatedBoxes);
  row("stBoxErr", "stBoxErrCount", u"Safe Box Errors:", counts.BoxErrors);
  row("stRecOk", "stRecOkCount", counts.RecordLabel, counts.Records);
  row("stRecErr", "stRecErrCount", u"File/Record Errors:", counts.RecordErrors);
  FForm.Add(Label("labDetails", u"Details:"));
  TDlgControl& memo = FForm.Add(Control("memDetails", TDlgKind::Memo));
  memo.ReadOnly = true;
  FForm.Add(Button("btnToggleView", u"&Toggle view", mrNone));
  FForm.Add(Button("btnCopyToCpbd", u"&Copy to Clipboard", mrNone));
  FForm.Add(Button("btnOK", u"O&k", mrOk));
  FillDetails();
  Focus("memDetails");
}

void TReportDialogModel::FillDetails() {
  SetText("memDetails", FServices.Details ? FServices.Details(FGrouping) : std::u16string());
}

void TReportDialogModel::OnEvent(const TDlgEvent& event) {
  if (event.Type == TDlgEventType::Key && (event.Key == "Return" || event.Key == "Escape")) {
    Close(mrOk);
    return;
  }
  if (event.Type != TDlgEventType::Press) return;
  if (event.Id == "btnOK") {
    Close(mrOk);
  } else if (event.Id == "btnToggleView") {
    FGrouping = !FGrouping;
    if (FServices.SaveGrouping) FServices.SaveGrouping(FGrouping);
    FillDetails();
  } else if (event.Id == "btnCopyToCpbd") {
    if (FServices.Copy && FServices.Copy(View(C("memDetails").Text)))
      Balloon("btnCopyToCpbd", u"Text copied to clipboard");
  }
}

}  // namespace arcavel
