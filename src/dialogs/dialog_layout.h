// Where a renderer puts the controls of a form: the same rows on every
// system. A label and its field share a row, one-digit edits stand side by
// side, controls of one named row (a field with its small buttons) stand
// together, a memo's row copy buttons stand beside the lines they copy,
// the dialog's buttons go to the bottom right and footer texts to the
// bottom left. Hidden controls take no room.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialogs/dialog_form.h"

namespace arcavel {

struct TDlgRect {
  int X = 0, Y = 0, W = 0, H = 0;
  bool Placed = false;  // false: hidden (or a label drawn as part of its edit)
};

struct TDlgLayout {
  int Width = 0, Height = 0;
  std::vector<TDlgRect> Rects;  // one per control, in the form's order
  // An edit's own label (ledACTimeout) stands left of it.
  std::vector<TDlgRect> OwnLabels;
};

// What the layout needs to know of the renderer's drawing.
struct TDlgMetrics {
  // The width of a text in the renderer's font, in pixels.
  std::function<int(const std::u16string&)> TextWidth;
  // A memo's line height and the distance from its top edge to its first
  // line, as the renderer draws memos.
  int MemoLineHeight = 16;
  int MemoTextTop = 3;
  // The width of a Fit memo's longest line as the renderer draws it (its
  // styles included); without it no memo widens the dialog.
  std::function<int(const TDlgControl&)> ContentWidth;
  // The widest the dialog may grow (the screen's width); 0: no bound.
  int MaxWidth = 0;
};

TDlgLayout LayoutForm(const TDlgForm& form, const TDlgMetrics& metrics);
// Where item index of a radio group placed at group stands.
TDlgRect RadioItemRect(const TDlgRect& group, int index);

}  // namespace arcavel
