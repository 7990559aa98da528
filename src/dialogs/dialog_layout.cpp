/*
 * Computes a pixel rectangle for each visible control of a form in one top-to-bottom pass.
 * LayoutForm first fixes the dialog width: 560 px, the form's MinWidth, the bottom strip of dialog
 * buttons and footer texts, the widest captions, and any Fit memo's content width (capped by
 * MaxWidth) all count. It then walks the controls in order. It stacks named rows, digit-box rows,
 * label/field pairs and single controls, and it sets dialog buttons and footers aside for a final
 * strip below the last row. Hidden controls keep a default rect with Placed false.
 */
#include "dialogs/dialog_layout.h"

#include <algorithm>

namespace arcavel {

namespace {

// Pixel spacing: outer margin, gap between stacked controls, row height, label column of a
// label/field pair, height of a row's small buttons, and the least label column of a named row.
constexpr int kMargin = 12, kGap = 8, kRowH = 28, kLabelW = 190, kSmallH = 24, kRowLabelW = 150;
// The room a check box or a radio button takes beside its caption.
constexpr int kBoxW = 30;
// A radio group: its caption on the frame, then one item under another.
constexpr int kRadioTop = 22, kRadioItemH = 24, kRadioBottom = 8;

// The kinds a caption label pairs with on one row in the label branch of LayoutForm.
bool IsField(TDlgKind k) {
  return k == TDlgKind::Edit || k == TDlgKind::Static || k == TDlgKind::Combo || k == TDlgKind::Memo;
}

}  // namespace

// Items are inset 12 px on each side and stacked 24 px apart below the 22 px caption band; e.g.
// index 2 of a group at Y=100 starts at 100+22+48=170. The width never drops below 20.
TDlgRect RadioItemRect(const TDlgRect& group, int index) {
  return TDlgRect{group.X + 12, group.Y + kRadioTop + index * kRadioItemH, std::max(20, group.W - 24),
                  kRadioItemH - 2, group.Placed};
}

TDlgLayout LayoutForm(const TDlgForm& form, const TDlgMetrics& metrics) {
  const auto& cs = form.Controls;
  const auto& textWidth = metrics.TextWidth;
  // Clamped so that a zero or tiny line height cannot collapse the memo row buttons.
  const int lineH = std::max(8, metrics.MemoLineHeight);
  TDlgLayout out;
  // Both vectors are indexed like form.Controls; entries not assigned below stay default.
  out.Rects.resize(cs.size());
  out.OwnLabels.resize(cs.size());
  // Dialog buttons are the caption plus 36 px, and at least 90 px; row buttons are the caption
  // plus 16 px, and at least 56 px.
  const auto buttonWidth = [&](const TDlgControl& c) { return std::max(90, textWidth(c.Label) + 36); };
  const auto smallWidth = [&](const TDlgControl& c) { return std::max(56, textWidth(c.Label) + 16); };
  // Footer texts: a label by its caption, a value by its text.
  const auto footerWidth = [&](const TDlgControl& c) {
    return c.Kind == TDlgKind::Label ? textWidth(c.Label) + 4 : textWidth(std::u16string(View(c.Text))) + 12;
  };
  // Width of the bottom strip: each footer text plus 4 px and each button outside a named row plus
  // the gap, since both share one line.
  int bottom = 0;
  for (const auto& c : cs) {
    if (!c.Visible) continue;
    if (c.Footer)
      bottom += footerWidth(c) + 4;
    else if (c.Kind == TDlgKind::Button && c.Row.empty())
      bottom += buttonWidth(c) + kGap;
  }
  // Captions are not cut: the label columns and the dialog grow to them.
  int rowLabelW = kRowLabelW, ownLabelW = kLabelW, captions = 0;
  for (const auto& c : cs) {
    if (!c.Visible) continue;
    // Only a named row's caption widens the row label column; footer labels are measured in the
    // strip instead.
    if (c.Kind == TDlgKind::Label && !c.Row.empty() && !c.Footer)
      rowLabelW = std::max(rowLabelW, textWidth(c.Label) + 12);
    if (c.Kind == TDlgKind::Edit && !c.Label.empty())
      ownLabelW = std::max(ownLabelW, textWidth(c.Label) + kGap + 8);
    if (c.Kind == TDlgKind::Check) captions = std::max(captions, textWidth(c.Label) + kBoxW);
    // A radio item also needs the group's 12 px inset on both sides.
    if (c.Kind == TDlgKind::Radio)
      for (const auto& item : c.Items) captions = std::max(captions, textWidth(item) + kBoxW + 24);
  }
  int width = std::max({form.MinWidth, 560, bottom + 2 * kMargin, captions + 2 * kMargin});
  // A memo that asks for it widens the dialog to a third more than its
  // longest line, within the screen.
  if (metrics.ContentWidth)
    for (const auto& c : cs)
      if (c.Visible && c.Fit) {
        // Integer arithmetic, e.g. a 600 px line asks for 600*4/3+24 = 824; with MaxWidth 800 it
        // is cut to 800, and it can only widen the dialog.
        int wanted = metrics.ContentWidth(c) * 4 / 3 + 2 * kMargin;
        if (metrics.MaxWidth > 0) wanted = std::min(wanted, metrics.MaxWidth);
        width = std::max(width, wanted);
      }
  const auto place = [&](std::size_t i, int x, int y, int w, int h) { out.Rects[i] = TDlgRect{x, y, w, h, true}; };
  int y = kMargin;
  std::vector<std::size_t> buttons, footers;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const TDlgControl& c = cs[i];
    if (!c.Visible) continue;
    // Footers are placed after all rows, on the button strip.
    if (c.Footer) {
      footers.push_back(i);
      continue;
    }
    if (!c.Row.empty()) {
      // A named row: label, field, small buttons (under one another beside a memo).
      std::vector<std::size_t> row;
      std::size_t j = i;
      // The run ends at the first control with another Row value, so a row name that is
      // interrupted by other controls starts a second row; hidden members are skipped but still
      // end up in the run.
      for (; j < cs.size() && cs[j].Row == c.Row; ++j)
        if (cs[j].Visible) row.push_back(j);
      bool memo = false;
      int buttonsW = 0, others = 0, lines = 0;
      for (std::size_t k : row)
        if (cs[k].Kind == TDlgKind::Memo) memo = true;
      for (std::size_t k : row)
        if (cs[k].Kind == TDlgKind::Button) {
          // Beside a memo the buttons share one column as wide as the widest; otherwise they sit
          // side by side with 6 px after each.
          buttonsW = memo ? std::max(buttonsW, smallWidth(cs[k])) : buttonsW + smallWidth(cs[k]) + 6;
          if (memo && cs[k].PreviewLine > 0)
            lines = std::max(lines, cs[k].PreviewLine);
          else
            ++others;
        }
      // Beside a memo: the line buttons each at the line they copy, the
      // other buttons under them.
      const int belowLines = memo ? metrics.MemoTextTop + lines * lineH + (lines > 0 ? 4 : 0) : 0;
      // E.g. 4 lines of 16 px, MemoTextTop 3 and one other button give belowLines 3+64+4=71 and
      // height max(112, 71+26+2) = 112.
      const int fieldH = memo ? std::max(4 * kRowH, belowLines + others * (kSmallH + 2) + 2) : kRowH;
      const int fieldW = std::max(80, width - 2 * kMargin - rowLabelW - buttonsW - 6);
      int bx = width - kMargin - buttonsW, by = y + belowLines;
      for (std::size_t k : row) {
        const TDlgControl& rc = cs[k];
        if (rc.Kind == TDlgKind::Label) {
          place(k, kMargin, y, rowLabelW - 6, kRowH);
        } else if (rc.Kind == TDlgKind::Button && memo && rc.PreviewLine > 0) {
          // Line k's button sits at the top of memo line k: MemoTextTop plus (k-1) line heights
          // below the row top.
          place(k, bx, y + metrics.MemoTextTop + (rc.PreviewLine - 1) * lineH, buttonsW, lineH);
        } else if (rc.Kind == TDlgKind::Button) {
          const int bw = memo ? buttonsW : smallWidth(rc);
          place(k, bx, by + 2, bw, kSmallH);
          if (memo) by += kSmallH + 2;
          else bx += bw + 6;
        } else {
          place(k, kMargin + rowLabelW, y, fieldW, rc.Kind == TDlgKind::Memo ? fieldH : kRowH);
        }
      }
      y += fieldH + 6;
      // The loop's ++i then lands on the first control after the run.
      i = j - 1;
      continue;
    }
    if (c.Kind == TDlgKind::Button) {
      buttons.push_back(i);
      continue;
    }
    if (c.Kind == TDlgKind::Edit && c.MaxLength == 1) {
      // One-digit edits: a row of boxes.
      std::vector<std::size_t> digits;
      for (std::size_t j = i; j < cs.size() && cs[j].Kind == TDlgKind::Edit && cs[j].MaxLength == 1 && cs[j].Visible;
           ++j)
        digits.push_back(j);
      // E.g. six boxes take 6*52-8 = 304 px and start at (560-304)/2 = 128 in a 560 px dialog.
      const int box = 44, total = static_cast<int>(digits.size()) * (box + kGap) - kGap;
      int x = (width - total) / 2;
      for (std::size_t k : digits) {
        place(k, x, y, box, 52);
        x += box + kGap;
      }
      y += 52 + kGap;
      i = digits.back();
      continue;
    }
    if (c.Kind == TDlgKind::Label) {
      std::size_t next = cs.size();
      // Only the next visible control counts: if it is an unnamed field other than a one-digit
      // edit, the label pairs with it; otherwise the label is laid out alone below.
      for (std::size_t j = i + 1; j < cs.size(); ++j) {
        if (!cs[j].Visible) continue;
        if (IsField(cs[j].Kind) && cs[j].MaxLength != 1 && cs[j].Row.empty()) next = j;
        break;
      }
      if (next < cs.size() && cs[next].Fit) {
        // A memo as wide as its lines: its label above it, the memo across.
        place(i, kMargin, y, width - 2 * kMargin, kRowH - 6);
        y += kRowH - 6;
        place(next, kMargin, y, width - 2 * kMargin, 320);
        y += 320 + kGap;
        i = next;
        continue;
      }
      if (next < cs.size()) {
        const int h = cs[next].Kind == TDlgKind::Memo ? 4 * kRowH : kRowH;
        // This pair uses the fixed kLabelW column, which does not grow with long captions.
        place(i, kMargin, y, kLabelW - kGap, kRowH);
        place(next, kMargin + kLabelW, y, width - 2 * kMargin - kLabelW, h);
        y += h + kGap;
        i = next;
        continue;
      }
    }
    int h = kRowH;
    if (c.Kind == TDlgKind::Radio)
      h = kRadioTop + static_cast<int>(c.Items.size()) * kRadioItemH + kRadioBottom;
    if (c.Kind == TDlgKind::Memo) h = 4 * kRowH;
    if (c.Kind == TDlgKind::List) h = 320;
    if (c.Kind == TDlgKind::Progress) h = 10;
    if (c.Kind == TDlgKind::Image) {
      place(i, width - kMargin - 16, y, 16, 16);
      y += 16 + kGap;
      continue;
    }
    if (c.Kind == TDlgKind::Edit && !c.Label.empty()) {
      // The field is capped at 120 px, beside its own label column.
      out.OwnLabels[i] = TDlgRect{kMargin, y, ownLabelW - kGap, kRowH, true};
      place(i, kMargin + ownLabelW, y, std::min(120, width - 2 * kMargin - ownLabelW), h);
    } else {
      place(i, kMargin, y, width - 2 * kMargin, h);
    }
    y += h + kGap;
  }
  int x = width - kMargin;
  y += kGap;
  // Walks from the last button leftwards, so the buttons keep the form's order left to right and
  // end at the right margin.
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    const int bw = buttonWidth(cs[*it]);
    x -= bw;
    place(*it, x, y, bw, kRowH + 2);
    x -= kGap;
  }
  int fx = kMargin;
  for (std::size_t i : footers) {
    const int fw = footerWidth(cs[i]);
    place(i, fx, y, fw, kRowH + 2);
    fx += fw + 4;
  }
  out.Width = width;
  // The strip row is kRowH+2 high below y; the form's MinHeight can only enlarge the result.
  out.Height = std::max(form.MinHeight, y + kRowH + 2 + kMargin);
  return out;
}

}  // namespace arcavel
