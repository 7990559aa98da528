// The description of one of the plugin's dialogs as a renderer sees it: a
// caption and ordered controls, each named by its id, with everything a
// renderer needs to draw it. A view-model owns one form and changes it in
// answer to the renderer's events; the renderer receives the whole form once
// and then the controls that changed. Texts may hold secrets (a revealed
// password, a typed access code): they live in wiping strings, and so does
// every JSON text made of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/secure.h"

namespace arcavel {

enum class TDlgKind {
  Label,     // a caption left of a field
  Edit,      // one line of text (masked: a password edit)
  Memo,      // several lines of text
  Static,    // text shown in a frame, not editable (a read-only value)
  Info,      // an information line (italic)
  Button,    // a push button; Result closes the dialog with that value
  Check,     // a check box
  Combo,     // a drop-down list of Items, Selected the index
  Progress,  // a progress bar: Position of Max
  Image,     // a small state picture named by Text
  List,      // rows of text (the report): Items, one per row
  Radio      // a framed group of choices: Label its caption, Items, Selected
};

// A stretch of a memo's text drawn in another style (the report's headings
// and messages): Start and Length count UTF-16 units of the text.
enum TDlgStyle : std::uint8_t { dsNormal = 0, dsBold = 1, dsItalic = 2 };
struct TDlgRun {
  std::int32_t Start = 0, Length = 0;
  std::uint8_t Style = dsNormal;
  bool operator==(const TDlgRun& other) const = default;
};

// Modal results of the plugin's dialogs.
enum TModalResult : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrYes = 6, mrNo = 7 };

struct TDlgControl {
  std::string Id;
  TDlgKind Kind = TDlgKind::Label;
  std::u16string Label;     // a button's or check box's caption
  TSecureText Text;         // an edit's, static's or memo's content
  std::u16string Hint;      // tool tip
  std::u16string TextHint;  // shown greyed while the edit is empty
  bool Enabled = true;
  bool ReadOnly = false;
  bool Visible = true;
  bool Masked = false;       // characters shown as "*"
  bool Checked = false;      // check box
  bool Digits = false;       // only "0" to "9" can be typed
  bool Default = false;      // the button Enter presses
  bool Cancel = false;       // the button Esc presses
  bool Bold = false;
  std::int32_t MaxLength = 0;  // 0: no limit
  std::int32_t Result = mrNone;
  std::int32_t Position = 0, Max = 0;  // progress bar
  std::uint32_t Color = 0;             // background as 0xRRGGBB; 0: the renderer's own
  std::vector<std::u16string> Items;   // combo box entries, list rows
  std::int32_t Selected = -1;
  // Controls with the same row name stand on one line: a label, the field,
  // its small buttons (a memo's row buttons beside it, one under another).
  std::string Row;
  // A copy button: the field that pointing at the button selects (and gives
  // the focus to until the pointer leaves); PreviewLine 1 to 4 selects the
  // memo's line at that row counted from its first visible line, 0 the
  // whole field. The memo's row buttons stand beside the lines they copy.
  std::string Preview;
  std::int32_t PreviewLine = 0;
  // A read-only memo whose text has styled stretches; Fit widens the dialog
  // to its longest line.
  std::vector<TDlgRun> Runs;
  bool Fit = false;
  // Small text in the dialog's lower left corner, on the buttons' line.
  bool Footer = false;
  // Every key pressed while this control has the focus (Tab and the arrows
  // too) is sent as a Key event instead of doing what it would do.
  bool KeyEvents = false;

  bool operator==(const TDlgControl& other) const;
  bool operator!=(const TDlgControl& other) const { return !(*this == other); }
};

struct TDlgForm {
  std::string Class;  // the dialog's type name ("TLoginDialogExt")
  std::u16string Caption;
  std::u16string Hint;
  std::int32_t MinWidth = 0, MinHeight = 0;
  std::vector<TDlgControl> Controls;
  std::string Focus;  // the control that has the focus
  // The renderer sends a Continue event as soon as the form shows (work
  // that should not keep the dialog from opening).
  bool Continue = false;

  TDlgControl* Find(std::string_view id);
  const TDlgControl* Find(std::string_view id) const;
  // The control of that id; throws std::out_of_range for an unknown id.
  TDlgControl& At(std::string_view id);
  const TDlgControl& At(std::string_view id) const;
  TDlgControl& Add(TDlgControl control);
};

// What the renderer reports.
enum class TDlgEventType {
  Change,  // an edit's text, a check box's state or a list's selection changed
  Press,   // a button was pressed
  Key,     // a key was pressed in a control (Key: "Escape", "BackSpace")
  Paste,   // the paste command in a control (Text: the clipboard's text)
  Close,   // the window was closed (title bar, Esc without a cancel button)
  Continue // the renderer showed an answer that asked to be continued
};

struct TDlgEvent {
  TDlgEventType Type = TDlgEventType::Change;
  std::string Id;
  TSecureText Text;
  bool Checked = false;
  std::int32_t Selected = -1;
  std::string Key;
  // A button pressed beside a memo: the memo's first visible line.
  std::int32_t Line = -1;
};

enum class TDlgMessageType { Information, Warning, Error };

struct TDlgMessage {
  TDlgMessageType Type = TDlgMessageType::Information;
  std::u16string Caption;
  std::u16string Text;
};

// One step of an answer: controls to replace, the focus, then a pause
// before the next step (a code shown green for half a second).
struct TDlgFrame {
  std::vector<TDlgControl> Controls;
  std::string Focus;
  std::int32_t DelayMs = 0;
};

// The answer to one event: the steps to show, a message box, a balloon next
// to a control, and the result when the dialog closes.
struct TDlgReply {
  std::vector<TDlgFrame> Frames;
  std::optional<TDlgMessage> Message;
  std::string BalloonAt;
  std::u16string Balloon;
  std::optional<std::int32_t> Close;
  // The system's beep, that many times (a copy the user hears).
  std::int32_t Beep = 0;
  // The renderer shows the frames, then sends a Continue event and takes no
  // input until its answer (work that takes a while, a server check).
  bool Continue = false;
};

// JSON texts of the renderer protocol.
TSecureString FormToJson(const TDlgForm& form);
TSecureString ReplyToJson(const TDlgReply& reply);
// Reads an event; nullopt for a text that is not one.
std::optional<TDlgEvent> EventFromJson(std::string_view json);
TSecureString EventToJson(const TDlgEvent& event);
// Reads what FormToJson and ReplyToJson wrote (for renderers and tests).
std::optional<TDlgForm> FormFromJson(std::string_view json);
std::optional<TDlgReply> ReplyFromJson(std::string_view json);

}  // namespace arcavel
