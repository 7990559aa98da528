// The scripted dialog renderer of arvfs --dialogs: the plugin starts arvfs
// again as its dialog renderer ("arvfs render"), and this side answers each
// dialog from a script instead of a screen. It prints every dialog (class,
// caption, controls) and every change to standard error, and follows the
// script's lines:
//   expect CLASS [CAPTION]    the next dialog is of this class (and caption)
//   check ID PROP=VALUE       a control's state: text, label, hint, texthint,
//                             enabled, visible, readonly, masked, checked,
//                             selected, position, color
//   check focus ID            the control with the focus
//   set ID TEXT               types TEXT into an edit (the rest of the line);
//                             "on"/"off" for a check box
//   select ID INDEX           picks a list entry
//   press ID | key ID KEY | paste ID TEXT | copyrow ID ROW | close
//   sleep MS                  waits (as a user who takes a while)
//   message TYPE TEXT         the last answer showed this message box
//   closed RESULT             the dialog has closed with this result
// Blank lines and lines starting with "#" are skipped. On a mismatch the
// dialog is cancelled (and every later one), and the run fails: the state
// goes to the file ARCAVEL_DIALOG_STATUS names ("ok", "pending: LINE" or
// "failed: WHY"), which arvfs reads when it ends.
#pragma once

namespace arvfs {

// The renderer's main loop (stdin/stdout are the plugin's socket).
int RunDialogResponder();

}  // namespace arvfs
