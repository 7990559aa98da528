#include "dialogs/dialog_layout.h"

#include <algorithm>

namespace arcavel {

namespace {

constexpr int kMargin = 12, kGap = 8, kRowH = 28, kLabelW = 190, kSmallH = 24, kRowLabelW = 150;

bool IsField(TDlgKind k) {
  return k == TDlgKind::Edit || k == TDlgKind::Static || k == TDlgKind::Combo || k == TDlgKind::Memo;
}

}  // namespace

TDlgLayout LayoutForm(const TDlgForm& form, const std::function<int(const std::u16string&)>& textWidth) {
  const auto& cs = form.Controls;
  TDlgLayout out;
  out.Rects.resize(cs.size());
  out.OwnLabels.resize(cs.size());
  const auto buttonWidth = [&](const TDlgControl& c) { return std::max(90, textWidth(c.Label) + 36); };
  const auto smallWidth = [&](const TDlgControl& c) { return std::max(56, textWidth(c.Label) + 16); };
  int bottomButtons = 0;
  for (const auto& c : cs)
    if (c.Kind == TDlgKind::Button && c.Visible && c.Row.empty()) bottomButtons += buttonWidth(c) + kGap;
  const int width = std::max({form.MinWidth, 560, bottomButtons + 2 * kMargin});
  const auto place = [&](std::size_t i, int x, int y, int w, int h) { out.Rects[i] = TDlgRect{x, y, w, h, true}; };
  int y = kMargin;
  std::vector<std::size_t> buttons;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const TDlgControl& c = cs[i];
    if (!c.Visible) continue;
    if (!c.Row.empty()) {
      // A named row: label, field, small buttons (under one another beside a memo).
      std::vector<std::size_t> row;
      std::size_t j = i;
      for (; j < cs.size() && cs[j].Row == c.Row; ++j)
        if (cs[j].Visible) row.push_back(j);
      bool memo = false;
      int buttonsW = 0, count = 0;
      for (std::size_t k : row)
        if (cs[k].Kind == TDlgKind::Memo) memo = true;
      for (std::size_t k : row)
        if (cs[k].Kind == TDlgKind::Button) {
          buttonsW = memo ? std::max(buttonsW, smallWidth(cs[k])) : buttonsW + smallWidth(cs[k]) + 6;
          ++count;
        }
      const int fieldH = memo ? std::max(4 * kRowH, count * (kSmallH + 2)) : kRowH;
      const int fieldW = std::max(80, width - 2 * kMargin - kRowLabelW - buttonsW - 6);
      int bx = width - kMargin - buttonsW, by = y;
      for (std::size_t k : row) {
        const TDlgControl& rc = cs[k];
        if (rc.Kind == TDlgKind::Label) {
          place(k, kMargin, y, kRowLabelW - 6, kRowH);
        } else if (rc.Kind == TDlgKind::Button) {
          const int bw = memo ? buttonsW : smallWidth(rc);
          place(k, bx, by + 2, bw, kSmallH);
          if (memo) by += kSmallH + 2;
          else bx += bw + 6;
        } else {
          place(k, kMargin + kRowLabelW, y, fieldW, rc.Kind == TDlgKind::Memo ? fieldH : kRowH);
        }
      }
      y += fieldH + 6;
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
      for (std::size_t j = i + 1; j < cs.size(); ++j) {
        if (!cs[j].Visible) continue;
        if (IsField(cs[j].Kind) && cs[j].MaxLength != 1 && cs[j].Row.empty()) next = j;
        break;
      }
      if (next < cs.size()) {
        const int h = cs[next].Kind == TDlgKind::Memo ? 4 * kRowH : kRowH;
        place(i, kMargin, y, kLabelW - kGap, kRowH);
        place(next, kMargin + kLabelW, y, width - 2 * kMargin - kLabelW, h);
        y += h + kGap;
        i = next;
        continue;
      }
    }
    int h = kRowH;
    if (c.Kind == TDlgKind::Memo) h = 4 * kRowH;
    if (c.Kind == TDlgKind::List) h = 320;
    if (c.Kind == TDlgKind::Progress) h = 10;
    if (c.Kind == TDlgKind::Image) {
      place(i, width - kMargin - 16, y, 16, 16);
      y += 16 + kGap;
      continue;
    }
    if (c.Kind == TDlgKind::Edit && !c.Label.empty()) {
      out.OwnLabels[i] = TDlgRect{kMargin, y, kLabelW - kGap, kRowH, true};
      place(i, kMargin + kLabelW, y, std::min(120, width - 2 * kMargin - kLabelW), h);
    } else {
      place(i, kMargin, y, width - 2 * kMargin, h);
    }
    y += h + kGap;
  }
  int x = width - kMargin;
  y += kGap;
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    const int bw = buttonWidth(cs[*it]);
    x -= bw;
    place(*it, x, y, bw, kRowH + 2);
    x -= kGap;
  }
  out.Width = width;
  out.Height = std::max(form.MinHeight, y + kRowH + 2 + kMargin);
  return out;
}

}  // namespace arcavel
