#include "dialogs/report_dialog.h"

#include "common/text.h"
#include "dialogs/form_build.h"

namespace arcavel {

using namespace form_build;

TReportDialogModel::TReportDialogModel(const TReportCounts& counts, std::vector<TReportLine> lines,
                                       bool grouping, TReportServices services)
    : FLines(std::move(lines)), FGrouping(grouping), FServices(std::move(services)) {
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
  memo.Fit = true;
  FForm.Add(Button("btnToggleView", u"&Toggle view", mrNone));
  // Any key on the two buttons at the lower right closes the report (Tab
  // included), as Enter and Esc do anywhere in it.
  FForm.Add(Button("btnCopyToCpbd", u"&Copy to Clipboard", mrNone)).KeyEvents = true;
  FForm.Add(Button("btnOK", u"O&k", mrOk)).KeyEvents = true;
  FillDetails();
  Focus("memDetails");
}

void TReportDialogModel::FillDetails() {
  // Grouped: each error once as a bold heading, its items indented under
  // it. One by one: the item in bold, then indented its tag and, in
  // italics, the message, then an empty line. The text is the one the
  // host's message box shows without the dialog.
  std::u16string text;
  std::vector<TDlgRun> runs;
  const auto add = [&](std::u16string_view part, std::uint8_t style) {
    if (style != dsNormal && !part.empty())
      runs.push_back(
          TDlgRun{static_cast<std::int32_t>(text.size()), static_cast<std::int32_t>(part.size()), style});
    text += part;
  };
  const std::u16string* key = nullptr;
  for (const TReportLine& line : FLines) {
    if (FGrouping) {
      if (key == nullptr || line.Key != *key) {
        if (key != nullptr) add(u"\r\n", dsNormal);
        key = &line.Key;
        add(line.Tag + line.Message, dsBold);
        add(u"\r\n", dsNormal);
      }
      add(u"\t" + line.Object + u"\r\n", dsNormal);
    } else {
      add(line.Object, dsBold);
      add(u"\r\n\t" + line.Tag, dsNormal);
      add(line.Message, dsItalic);
      add(u"\r\n\r\n", dsNormal);
    }
  }
  SetText("memDetails", text);
  C("memDetails").Runs = std::move(runs);
}

void TReportDialogModel::OnEvent(const TDlgEvent& event) {
  if (event.Type == TDlgEventType::Key &&
      (event.Key == "Return" || event.Key == "Escape" || event.Id == "btnOK" || event.Id == "btnCopyToCpbd")) {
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
    if (FServices.Copy && FServices.Copy(View(C("memDetails").Text))) {
      Balloon("btnCopyToCpbd", u"Text copied to clipboard");
      Beep(kCopyBeeps);
    }
  }
}

}  // namespace arcavel
