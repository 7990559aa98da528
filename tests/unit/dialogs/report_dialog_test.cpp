// The operation report: counts, the detail view toggled and kept, the copy.
#include "dialogs/report_dialog.h"

#include <gtest/gtest.h>

#include "support/dialog_driver.h"

namespace arcavel {
namespace {

using test::TDialogDriver;

TEST(ReportDialog, TogglingTheViewRefillsTheDetailsAndKeepsTheChoice) {
  std::vector<bool> saved;
  std::vector<std::u16string> copied;
  TReportServices services;
  services.Details = [](bool grouping) {
    return grouping ? std::u16string(u"[WRITE] Server error\r\n\ta.txt\r\n") : std::u16string(u"a.txt\r\n");
  };
  services.SaveGrouping = [&](bool grouping) { saved.push_back(grouping); };
  services.Copy = [&](std::u16string_view text) {
    copied.emplace_back(text);
    return true;
  };
  TReportCounts counts{1, 2, u"Moved Files/Records:", 3, 4};
  TReportDialogModel model(counts, false, services);
  TDialogDriver d(model);
  EXPECT_EQ(d.Text("stBoxNewCount"), "1");
  EXPECT_EQ(d.Text("stBoxErrCount"), "2");
  EXPECT_EQ(d.C("stRecOk").Label, u"Moved Files/Records:");
  EXPECT_EQ(d.Text("stRecOkCount"), "3");
  EXPECT_EQ(d.Text("stRecErrCount"), "4");
  EXPECT_EQ(d.Text("memDetails"), "a.txt\r\n");
  d.Press("btnToggleView");
  EXPECT_EQ(d.Text("memDetails"), "[WRITE] Server error\r\n\ta.txt\r\n");
  d.Press("btnToggleView");
  EXPECT_EQ(saved, (std::vector<bool>{true, false}));
  d.Press("btnCopyToCpbd");
  EXPECT_EQ(copied, std::vector<std::u16string>{u"a.txt\r\n"});
  EXPECT_EQ(d.Key("memDetails", "Escape").Close, mrOk);
}

}  // namespace
}  // namespace arcavel
