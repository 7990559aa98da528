// Where the shared layout puts controls: a memo's row buttons beside the
// lines they copy, footer texts in the lower left corner, radio groups tall
// enough for their choices, a memo as wide as its lines.
#include "dialogs/dialog_layout.h"

#include <gtest/gtest.h>

#include "dialogs/form_build.h"
#include "dialogs/record_dialogs.h"
#include "dialogs/report_dialog.h"
#include "dialogs/small_dialogs.h"
#include "model/account.h"
#include "support/model_helpers.h"

namespace arcavel {
namespace {

// Eight pixels a character, as a renderer's font might be.
TDlgMetrics Metrics(int lineHeight, int textTop) {
  TDlgMetrics m;
  // Width is 8 px per UTF-16 unit. The line height and the first line's top offset come from each
  // case.
  m.TextWidth = [](const std::u16string& text) { return static_cast<int>(text.size()) * 8; };
  m.MemoLineHeight = lineHeight;
  m.MemoTextTop = textTop;
  return m;
}

std::size_t IndexOf(const TDlgForm& form, std::string_view id) {
  for (std::size_t i = 0; i < form.Controls.size(); ++i)
    if (form.Controls[i].Id == id) return i;
  ADD_FAILURE() << "no control " << id;
  // Returning 0 after the failure keeps the caller's indexing in range, given the form has any
  // control.
  return 0;
}

bool Overlap(const TDlgRect& a, const TDlgRect& b) {
  // Strict comparisons: rectangles that only touch edges do not overlap.
  return a.X < b.X + b.W && b.X < a.X + a.W && a.Y < b.Y + b.H && b.Y < a.Y + a.H;
}

TEST(DialogLayout, AMemosRowButtonsStandBesideTheLinesTheyCopy) {
  // The secret account: the note's four row buttons; the secret note's four
  // and its show and hide buttons under them.
  auto record = test::Read<TArvSecAccount>(R"({"template":"account-sec","id":12,"name":"vpn"})");
  TRecordDialogModel model(*record, true, true, {});
  TDlgForm form = model.Form();
  // As revealed, with both switches of the secret note, to see that
  // neither covers a line button.
  for (auto& c : form.Controls)
    if (c.PreviewLine > 0) c.Visible = true;
  form.At("sbShowSecNote").Visible = true;
  form.At("sbHideSecNote").Visible = true;
  struct Case {
    int LineHeight, TextTop;
  } cases[] = {{15, 2}, {17, 3}, {21, 1}, {30, 4}};
  for (const auto& c : cases) {
    const TDlgLayout layout = LayoutForm(form, Metrics(c.LineHeight, c.TextTop));
    for (const char* memo : {"memNote", "memSecNote"}) {
      const TDlgRect& field = layout.Rects[IndexOf(form, memo)];
      const std::string prefix = std::string(memo) == "memNote" ? "sbNoteRow" : "sbSecNoteRow";
      for (int row = 1; row <= 4; ++row) {
        const TDlgRect& button = layout.Rects[IndexOf(form, prefix + std::to_string(row) + "Copy")];
        SCOPED_TRACE(prefix + std::to_string(row) + " line height " + std::to_string(c.LineHeight));
        // A row button sits at the memo's top plus the text offset plus one line height per row
        // before it. With line height 17 and top 3, row 3 sits 3 + 34 px below the memo's top.
        EXPECT_EQ(button.Y, field.Y + c.TextTop + (row - 1) * c.LineHeight) << "at its line";
        EXPECT_EQ(button.H, c.LineHeight) << "as high as the line";
        EXPECT_GE(button.X, field.X + field.W) << "beside the memo";
        EXPECT_LE(button.Y + button.H, field.Y + field.H) << "within the memo's height";
      }
    }
    const TDlgRect& lastRow = layout.Rects[IndexOf(form, "sbSecNoteRow4Copy")];
    const TDlgRect& memo = layout.Rects[IndexOf(form, "memSecNote")];
    for (const char* toggle : {"sbShowSecNote", "sbHideSecNote"}) {
      const TDlgRect& r = layout.Rects[IndexOf(form, toggle)];
      // The show and hide buttons go below the fourth row button and still inside the memo's
      // height.
      EXPECT_GE(r.Y, lastRow.Y + lastRow.H) << toggle << " under the line buttons";
      EXPECT_LE(r.Y + r.H, memo.Y + memo.H) << toggle << " within the memo's row";
    }
  }
}

TEST(DialogLayout, FooterTextsStandInTheLowerLeftCornerOnTheButtonsLine) {
  auto record = test::Read<TArvAccount>(R"({"template":"account","id":123456,"name":"mail"})");
  for (const bool editable : {true, false}) {
    TRecordDialogModel model(*record, editable, true, {});
    const TDlgForm& form = model.Form();
    const TDlgLayout layout = LayoutForm(form, Metrics(16, 3));
    const TDlgRect& label = layout.Rects[IndexOf(form, "labRecId")];
    const TDlgRect& value = layout.Rects[IndexOf(form, "stRecId")];
    const TDlgRect& button = layout.Rects[IndexOf(form, editable ? "btnOK" : "btnClose")];
    // The footer label sits at the 12 px left margin, on the same Y as OK when editable or Close
    // when read-only.
    EXPECT_EQ(label.X, 12) << "at the left margin";
    EXPECT_EQ(label.Y, button.Y) << "on the buttons' line";
    EXPECT_EQ(value.Y, button.Y);
    EXPECT_GE(value.X, label.X + label.W) << "the value after its label";
    // The id 123456 needs six characters, which is 48 px.
    EXPECT_GE(value.W, 6 * 8) << "room for the id";
    for (std::size_t i = 0; i < form.Controls.size(); ++i) {
      // No placed control outside the footer may cover the label or its value.
      if (!layout.Rects[i].Placed || form.Controls[i].Footer) continue;
      EXPECT_FALSE(Overlap(layout.Rects[i], label)) << form.Controls[i].Id;
      EXPECT_FALSE(Overlap(layout.Rects[i], value)) << form.Controls[i].Id;
    }
  }
}

TEST(DialogLayout, ARadioGroupHoldsItsChoicesAndNothingElse) {
  TNewSafeBoxDialogModel model(u"Gamma", false);
  const TDlgForm& form = model.Form();
  const TDlgLayout layout = LayoutForm(form, Metrics(16, 3));
  for (const char* id : {"rgKindOfSafeBox", "rgTypeOfSafeBox"}) {
    const std::size_t at = IndexOf(form, id);
    const TDlgRect& group = layout.Rects[at];
    for (int k = 0; k < static_cast<int>(form.Controls[at].Items.size()); ++k) {
      // Each radio item lies below the group's 16 px caption, inside the group, and under the item
      // before it.
      const TDlgRect item = RadioItemRect(group, k);
      EXPECT_GE(item.Y, group.Y + 16) << id << " " << k << ": under the caption";
      EXPECT_LE(item.Y + item.H, group.Y + group.H) << id << " " << k;
      if (k > 0) {
        const TDlgRect before = RadioItemRect(group, k - 1);
        EXPECT_GE(item.Y, before.Y + before.H) << id << " " << k;
      }
    }
    // No other placed control may overlap the group.
    for (std::size_t i = 0; i < form.Controls.size(); ++i) {
      if (i != at && layout.Rects[i].Placed) {
        EXPECT_FALSE(Overlap(layout.Rects[i], group)) << form.Controls[i].Id;
      }
    }
  }
}

TEST(DialogLayout, AFitMemoWidensTheDialogToAThirdMoreThanItsLongestLineWithinTheScreen) {
  struct Case {
    int Content, MaxWidth, Width;
  } cases[] = {{300, 0, 560}, {600, 0, 600 * 4 / 3 + 24}, {600, 700, 700}, {2000, 1000, 1000}};
  for (const auto& c : cases) {
    TReportDialogModel model(TReportCounts{}, {}, false, {});
    TDlgMetrics metrics = Metrics(16, 3);
    metrics.ContentWidth = [&](const TDlgControl&) { return c.Content; };
    metrics.MaxWidth = c.MaxWidth;
    const TDlgLayout layout = LayoutForm(model.Form(), metrics);
    EXPECT_EQ(layout.Width, c.Width) << c.Content;
    const TDlgRect& memo = layout.Rects[IndexOf(model.Form(), "memDetails")];
    // The memo spans the dialog less the 24 px of margins.
    EXPECT_EQ(memo.W, c.Width - 24) << "the memo across the dialog";
  }
}

}  // namespace
}  // namespace arcavel
