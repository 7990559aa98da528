// Where a renderer puts the controls of a form: the same rows on every
// system. A label and its field share a row, one-digit edits stand side by
// side, controls of one named row (a field with its small buttons) stand
// together, the dialog's buttons go to the bottom right. Hidden controls
// take no room.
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

// textWidth: the width of a text in the renderer's font, in pixels.
TDlgLayout LayoutForm(const TDlgForm& form, const std::function<int(const std::u16string&)>& textWidth);

}  // namespace arcavel
