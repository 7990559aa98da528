// The operation report: counts, the detail view toggled and kept, its
// headings and messages styled, the copy.
#include "dialogs/report_dialog.h"

#include <gtest/gtest.h>

#include "support/dialog_driver.h"

namespace arcavel {
namespace {

using test::TDialogDriver;

// Two failures of one kind and one of another.
std::vector<TReportLine> Lines() {
  return {{u"a.txt", u"[WRITE] ", u"Server error", u"500"},
          {u"b.txt", u"[WRITE] ", u"Server error", u"500"},
          {u"Box\\", u"[CREATE] ", u"Name taken", u"dup"}};
}

constexpr char kOneByOne[] =
    "a.txt\r\n\t[WRITE] Server error\r\n\r\n"
    "b.txt\r\n\t[WRITE] Server error\r\n\r\n"
    "Box\\\r\n\t[CREATE] Name taken\r\n\r\n";
constexpr char kGrouped[] =
    "[WRITE] Server error\r\n\ta.txt\r\n\tb.txt\r\n"
    "\r\n[CREATE] Name taken\r\n\tBox\\\r\n";

TEST(ReportDialog, TogglingTheViewRefillsTheDetailsAndKeepsTheChoice) {
  std::vector<bool> saved;
  std::vector<std::u16string> copied;
  TReportServices services;
  services.SaveGrouping = [&](bool grouping) { saved.push_back(grouping); };
  services.Copy = [&](std::u16string_view text) {
    copied.emplace_back(text);
    return true;
  };
  TReportCounts counts{1, 2, u"Moved Files/Records:", 3, 4};
  TReportDialogModel model(counts, Lines(), false, services);
  TDialogDriver d(model);
  EXPECT_EQ(d.Text("stBoxNewCount"), "1");
  EXPECT_EQ(d.Text("stBoxErrCount"), "2");
  EXPECT_EQ(d.C("stRecOk").Label, u"Moved Files/Records:");
  EXPECT_EQ(d.Text("stRecOkCount"), "3");
  EXPECT_EQ(d.Text("stRecErrCount"), "4");
  EXPECT_EQ(d.Text("memDetails"), kOneByOne);
  d.Press("btnToggleView");
  EXPECT_EQ(d.Text("memDetails"), kGrouped);
  d.Press("btnToggleView");
  EXPECT_EQ(saved, (std::vector<bool>{true, false}));
  d.Press("btnCopyToCpbd");
  EXPECT_EQ(copied, std::vector<std::u16string>{Utf8ToUtf16(kOneByOne)});
  EXPECT_EQ(d.Key("memDetails", "Escape").Close, mrOk);
}

// Enter and Esc close the report anywhere; any key (Tab too) closes it while
// one of the two buttons at the lower right has the focus, which the
// renderers learn from the buttons' KeyEvents.
TEST(ReportDialog, AnyKeyOnTheButtonsClosesIt) {
  struct Case {
    const char* Control;
    const char* Key;
    bool Closes;
  } cases[] = {{"memDetails", "Return", true}, {"memDetails", "Escape", true}, {"memDetails", "Tab", false},
               {"btnOK", "Tab", true},         {"btnOK", "a", true},           {"btnCopyToCpbd", "Tab", true},
               {"btnCopyToCpbd", "Down", true}, {"btnToggleView", "Tab", false}};
  for (const auto& c : cases) {
    TReportDialogModel model(TReportCounts{0, 0, u"Copied Files/Records:", 1, 1}, Lines(), false, {});
    TDialogDriver d(model);
    EXPECT_EQ(d.C("btnOK").KeyEvents && d.C("btnCopyToCpbd").KeyEvents && !d.C("btnToggleView").KeyEvents, true);
    EXPECT_EQ(d.Key(c.Control, c.Key).Close == mrOk, c.Closes) << c.Control << " " << c.Key;
  }
}

// The styled stretches of the memo as (text, style) pairs.
std::vector<std::pair<std::string, int>> Styled(const TDlgControl& memo) {
  std::vector<std::pair<std::string, int>> out;
  const std::u16string_view text = View(memo.Text);
  for (const auto& run : memo.Runs)
    out.emplace_back(
        Utf16ToUtf8(text.substr(static_cast<std::size_t>(run.Start), static_cast<std::size_t>(run.Length))),
        run.Style);
  return out;
}

TEST(ReportDialog, HeadingsAreBoldAndMessagesItalicAndTheMemoSetsTheWidth) {
  struct Case {
    bool Grouping;
    std::vector<std::pair<std::string, int>> Runs;
  } cases[] = {// One by one: the item bold, its message italic (the tag plain).
               {false,
                {{"a.txt", dsBold},
                 {"Server error", dsItalic},
                 {"b.txt", dsBold},
                 {"Server error", dsItalic},
                 {"Box\\", dsBold},
                 {"Name taken", dsItalic}}},
               // Grouped: each heading (tag and message) bold, the items plain.
               {true, {{"[WRITE] Server error", dsBold}, {"[CREATE] Name taken", dsBold}}}};
  for (const auto& c : cases) {
    TReportDialogModel model(TReportCounts{}, Lines(), c.Grouping, TReportServices{});
    TDialogDriver d(model);
    EXPECT_EQ(Styled(d.C("memDetails")), c.Runs) << "grouping " << c.Grouping;
    EXPECT_TRUE(d.C("memDetails").Fit) << "the dialog is as wide as the longest line";
    // The styles follow the text when the view is toggled.
    d.Press("btnToggleView");
    const Case& other = cases[c.Grouping ? 0 : 1];
    EXPECT_EQ(Styled(d.C("memDetails")), other.Runs) << "toggled from grouping " << c.Grouping;
  }
}

TEST(ReportDialog, ACopyIsHeardOnlyWhenTheTextReachedTheClipboard) {
  for (const bool reached : {true, false}) {
    TReportServices services;
    services.Copy = [&](std::u16string_view) { return reached; };
    TReportDialogModel model(TReportCounts{}, Lines(), false, services);
    TDialogDriver d(model);
    EXPECT_EQ(d.Press("btnCopyToCpbd").Beep, reached ? TReportDialogModel::kCopyBeeps : 0);
    EXPECT_EQ(d.Press("btnToggleView").Beep, 0) << "nothing else beeps";
  }
}

}  // namespace
}  // namespace arcavel
