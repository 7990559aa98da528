/*
 * Converts dialog forms, renderer replies and renderer events to compact JSON and reads them back,
 * and looks up a form's controls by id. Enumerators travel as names taken from tables indexed by
 * the enum's value, so each table's order must follow its enum. Writers leave out any field that
 * holds its default, and readers put the same default back, so a control written and read again
 * compares equal under operator==. A reader returns nullopt for the whole text when the JSON is
 * incomplete, lacks its required array, or holds any invalid control.
 */
#include "dialogs/dialog_form.h"

#include <cstdlib>
#include <stdexcept>

#include "common/text.h"
#include "model/json.h"

namespace arcavel {

namespace {

// Each name's position is the TDlgKind value it stands for, Label 0 through Radio 11. A new kind
// must take the same place here as in the enum, or controls are written under the wrong name.
constexpr const char* kKindNames[] = {"label", "edit",  "memo",     "static", "info", "button",
                                      "check", "combo", "progress", "image",  "list", "radio"};
// Indexed by TDlgEventType in enum order, like the kind names.
constexpr const char* kEventNames[] = {"change", "press", "key", "paste", "close", "continue"};
// Indexed by TDlgMessageType in enum order.
constexpr const char* kMessageNames[] = {"information", "warning", "error"};

// Linear search that returns the enumerator whose index matches. An unknown or empty name gives
// nullopt, which each reader turns into a rejection or a default.
template <typename E, std::size_t N>
std::optional<E> FromName(const char* const (&names)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<E>(i);
  return std::nullopt;
}

TJsonValue Str(std::u16string_view text) { return TJsonValue::String(text); }

// These read the value's raw text whatever its JSON kind, and give an empty result for a missing
// key. Ascii keeps the UTF-8 bytes unconverted, and Secure puts the text into a wiping string.
std::u16string U16(const TJsonValue* v) { return v != nullptr ? Utf8ToUtf16(View(v->Raw())) : std::u16string(); }
TSecureText Secure(const TJsonValue* v) { return v != nullptr ? Utf8ToUtf16Secure(View(v->Raw())) : TSecureText(); }
std::string Ascii(const TJsonValue* v) { return v != nullptr ? std::string(View(v->Raw())) : std::string(); }
// Only a JSON boolean counts: a string "true", a number or a missing key all give the fallback.
bool Flag(const TJsonValue* v, bool otherwise) {
  return v != nullptr && v->Kind() == TJsonKind::Bool ? View(v->Raw()) == "true" : otherwise;
}
// Only a JSON number is read. strtoll stops at the first non-digit, so 3.9 reads as 3, and values
// beyond long long are clamped. Callers then narrow the result to their field's width.
std::int64_t Int(const TJsonValue* v, std::int64_t otherwise) {
  if (v == nullptr || v->Kind() != TJsonKind::Number) return otherwise;
  const std::string text(View(v->Raw()));
  return std::strtoll(text.c_str(), nullptr, 10);
}

// The id and the kind name are always written; every other field is written only when it differs
// from TDlgControl's default.
TJsonValue ControlToJson(const TDlgControl& c) {
  TJsonValue o = TJsonValue::Object();
  o.Add("id", TJsonValue::String(c.Id));
  o.Add("kind", TJsonValue::String(kKindNames[static_cast<int>(c.Kind)]));
  if (!c.Label.empty()) o.Add("label", Str(c.Label));
  if (!c.Text.empty()) o.Add("text", Str(View(c.Text)));
  if (!c.Hint.empty()) o.Add("hint", Str(c.Hint));
  if (!c.TextHint.empty()) o.Add("texthint", Str(c.TextHint));
  // Only what differs from the usual is written.
  if (!c.Enabled) o.Add("enabled", TJsonValue::Bool(false));
  if (c.ReadOnly) o.Add("readonly", TJsonValue::Bool(true));
  if (!c.Visible) o.Add("visible", TJsonValue::Bool(false));
  if (c.Masked) o.Add("masked", TJsonValue::Bool(true));
  if (c.Checked) o.Add("checked", TJsonValue::Bool(true));
  if (c.Digits) o.Add("digits", TJsonValue::Bool(true));
  if (c.Default) o.Add("default", TJsonValue::Bool(true));
  if (c.Cancel) o.Add("cancel", TJsonValue::Bool(true));
  if (c.Bold) o.Add("bold", TJsonValue::Bool(true));
  // 0 means no limit and is also ControlFromJson's fallback, so leaving it out loses nothing.
  if (c.MaxLength != 0) o.Add("maxlength", TJsonValue::Number(c.MaxLength));
  if (c.Result != mrNone) o.Add("result", TJsonValue::Number(c.Result));
  // A progress bar always carries both numbers, even when they are zero.
  if (c.Kind == TDlgKind::Progress) {
    o.Add("position", TJsonValue::Number(c.Position));
    o.Add("max", TJsonValue::Number(c.Max));
  }
  if (c.Color != 0) o.Add("color", TJsonValue::Number(c.Color));
  if (!c.Items.empty()) {
    TJsonValue& items = o.Add("items", TJsonValue::Array());
    for (const auto& item : c.Items) items.Push(Str(item));
  }
  // -1 means nothing is selected; it is left out and the reader restores it.
  if (c.Selected >= 0) o.Add("selected", TJsonValue::Number(c.Selected));
  if (!c.Row.empty()) o.Add("row", TJsonValue::String(c.Row));
  if (!c.Preview.empty()) o.Add("preview", TJsonValue::String(c.Preview));
  if (c.PreviewLine != 0) o.Add("previewline", TJsonValue::Number(c.PreviewLine));
  if (!c.Runs.empty()) {
    TJsonValue& runs = o.Add("runs", TJsonValue::Array());
    // Each run becomes a three-number array [start, length, style], the shape ControlFromJson
    // insists on.
    for (const auto& r : c.Runs) {
      TJsonValue run = TJsonValue::Array();
      run.Push(TJsonValue::Number(r.Start));
      run.Push(TJsonValue::Number(r.Length));
      run.Push(TJsonValue::Number(r.Style));
      runs.Push(std::move(run));
    }
  }
  if (c.Fit) o.Add("fit", TJsonValue::Bool(true));
  if (c.Footer) o.Add("footer", TJsonValue::Bool(true));
  if (c.KeyEvents) o.Add("keyEvents", TJsonValue::Bool(true));
  return o;
}

// Returns nullopt for a non-object, a missing or empty id, or an unknown kind name.
std::optional<TDlgControl> ControlFromJson(const TJsonValue& o) {
  if (!o.IsObject()) return std::nullopt;
  TDlgControl c;
  c.Id = Ascii(o.Find("id"));
  const auto kind = FromName<TDlgKind>(kKindNames, Ascii(o.Find("kind")));
  if (c.Id.empty() || !kind) return std::nullopt;
  c.Kind = *kind;
  c.Label = U16(o.Find("label"));
  c.Text = Secure(o.Find("text"));
  c.Hint = U16(o.Find("hint"));
  c.TextHint = U16(o.Find("texthint"));
  c.Enabled = Flag(o.Find("enabled"), true);
  c.ReadOnly = Flag(o.Find("readonly"), false);
  c.Visible = Flag(o.Find("visible"), true);
  c.Masked = Flag(o.Find("masked"), false);
  c.Checked = Flag(o.Find("checked"), false);
  c.Digits = Flag(o.Find("digits"), false);
  c.Default = Flag(o.Find("default"), false);
  c.Cancel = Flag(o.Find("cancel"), false);
  c.Bold = Flag(o.Find("bold"), false);
  c.MaxLength = static_cast<std::int32_t>(Int(o.Find("maxlength"), 0));
  c.Result = static_cast<std::int32_t>(Int(o.Find("result"), mrNone));
  c.Position = static_cast<std::int32_t>(Int(o.Find("position"), 0));
  c.Max = static_cast<std::int32_t>(Int(o.Find("max"), 0));
  // The color is read through int64 and cast to uint32, so any 0xRRGGBB value survives.
  c.Color = static_cast<std::uint32_t>(Int(o.Find("color"), 0));
  if (const TJsonValue* items = o.Find("items"); items != nullptr && items->IsArray())
    for (std::size_t i = 0; i < items->Size(); ++i) c.Items.push_back(U16(&items->At(i)));
  c.Selected = static_cast<std::int32_t>(Int(o.Find("selected"), -1));
  c.Row = Ascii(o.Find("row"));
  c.Preview = Ascii(o.Find("preview"));
  c.PreviewLine = static_cast<std::int32_t>(Int(o.Find("previewline"), 0));
  if (const TJsonValue* runs = o.Find("runs"); runs != nullptr && runs->IsArray())
    for (std::size_t i = 0; i < runs->Size(); ++i) {
      const TJsonValue& r = runs->At(i);
      // A single malformed run rejects the whole control, and with it the form or reply that holds
      // it.
      if (!r.IsArray() || r.Size() != 3) return std::nullopt;
      c.Runs.push_back(TDlgRun{static_cast<std::int32_t>(Int(&r.At(0), 0)),
                               static_cast<std::int32_t>(Int(&r.At(1), 0)),
                               static_cast<std::uint8_t>(Int(&r.At(2), 0))});
    }
  c.Fit = Flag(o.Find("fit"), false);
  c.Footer = Flag(o.Find("footer"), false);
  c.KeyEvents = Flag(o.Find("keyEvents"), false);
  return c;
}

}  // namespace

// Compares every field. A field added to TDlgControl must be added here and to both JSON
// functions, or equality and the round trip ignore it.
bool TDlgControl::operator==(const TDlgControl& o) const {
  return Id == o.Id && Kind == o.Kind && Label == o.Label && Text == o.Text && Hint == o.Hint &&
         TextHint == o.TextHint && Enabled == o.Enabled && ReadOnly == o.ReadOnly && Visible == o.Visible &&
         Masked == o.Masked && Checked == o.Checked && Digits == o.Digits && Default == o.Default &&
         Cancel == o.Cancel && Bold == o.Bold && MaxLength == o.MaxLength && Result == o.Result &&
         Position == o.Position && Max == o.Max && Color == o.Color && Items == o.Items &&
         Selected == o.Selected && Row == o.Row && Preview == o.Preview && PreviewLine == o.PreviewLine &&
         Runs == o.Runs && Fit == o.Fit && Footer == o.Footer && KeyEvents == o.KeyEvents;
}

// Returns the first control with that id, so with duplicate ids the later ones cannot be found.
// The pointer points into Controls and becomes invalid when a later Add grows the vector.
TDlgControl* TDlgForm::Find(std::string_view id) {
  for (auto& c : Controls)
    if (c.Id == id) return &c;
  return nullptr;
}

const TDlgControl* TDlgForm::Find(std::string_view id) const {
  for (const auto& c : Controls)
    if (c.Id == id) return &c;
  return nullptr;
}

// Uses Find, so the reference it returns follows the same rules for duplicates and growth.
TDlgControl& TDlgForm::At(std::string_view id) {
  if (TDlgControl* c = Find(id)) return *c;
  throw std::out_of_range("no control " + std::string(id));
}

const TDlgControl& TDlgForm::At(std::string_view id) const {
  if (const TDlgControl* c = Find(id)) return *c;
  throw std::out_of_range("no control " + std::string(id));
}

// The returned reference stays valid only until the next Add.
TDlgControl& TDlgForm::Add(TDlgControl control) {
  Controls.push_back(std::move(control));
  return Controls.back();
}

TSecureString FormToJson(const TDlgForm& form) {
  TJsonValue o = TJsonValue::Object();
  o.Add("class", TJsonValue::String(form.Class));
  o.Add("caption", Str(form.Caption));
  if (!form.Hint.empty()) o.Add("hint", Str(form.Hint));
  if (form.MinWidth != 0) o.Add("minwidth", TJsonValue::Number(form.MinWidth));
  if (form.MinHeight != 0) o.Add("minheight", TJsonValue::Number(form.MinHeight));
  // The controls array is written even when empty, because FormFromJson requires it.
  TJsonValue& controls = o.Add("controls", TJsonValue::Array());
  for (const auto& c : form.Controls) controls.Push(ControlToJson(c));
  if (!form.Focus.empty()) o.Add("focus", TJsonValue::String(form.Focus));
  if (form.Continue) o.Add("continue", TJsonValue::Bool(true));
  return o.ToCompactText();
}

std::optional<TDlgForm> FormFromJson(std::string_view json) {
  // Parse clears complete for a truncated text, which then yields nullopt.
  bool complete = true;
  const TJsonValue o = TJsonValue::Parse(json, &complete);
  const TJsonValue* controls = o.Find("controls");
  if (!complete || !o.IsObject() || controls == nullptr || !controls->IsArray()) return std::nullopt;
  TDlgForm form;
  form.Class = Ascii(o.Find("class"));
  form.Caption = U16(o.Find("caption"));
  form.Hint = U16(o.Find("hint"));
  form.MinWidth = static_cast<std::int32_t>(Int(o.Find("minwidth"), 0));
  form.MinHeight = static_cast<std::int32_t>(Int(o.Find("minheight"), 0));
  for (std::size_t i = 0; i < controls->Size(); ++i) {
    auto c = ControlFromJson(controls->At(i));
    // One invalid control rejects the whole form instead of being dropped.
    if (!c) return std::nullopt;
    form.Controls.push_back(std::move(*c));
  }
  form.Focus = Ascii(o.Find("focus"));
  form.Continue = Flag(o.Find("continue"), false);
  return form;
}

TSecureString ReplyToJson(const TDlgReply& reply) {
  TJsonValue o = TJsonValue::Object();
  // The frames array is written even when empty, because ReplyFromJson requires it.
  TJsonValue& frames = o.Add("frames", TJsonValue::Array());
  for (const auto& f : reply.Frames) {
    TJsonValue frame = TJsonValue::Object();
    TJsonValue& controls = frame.Add("controls", TJsonValue::Array());
    for (const auto& c : f.Controls) controls.Push(ControlToJson(c));
    if (!f.Focus.empty()) frame.Add("focus", TJsonValue::String(f.Focus));
    // A delay of 0 is left out and read back as 0.
    if (f.DelayMs != 0) frame.Add("delay", TJsonValue::Number(f.DelayMs));
    frames.Push(std::move(frame));
  }
  if (reply.Message) {
    TJsonValue& m = o.Add("message", TJsonValue::Object());
    m.Add("type", TJsonValue::String(kMessageNames[static_cast<int>(reply.Message->Type)]));
    m.Add("caption", Str(reply.Message->Caption));
    m.Add("text", Str(reply.Message->Text));
  }
  // The balloon is written only when it has text; its anchor goes with it, so an anchor without
  // text is not kept.
  if (!reply.Balloon.empty()) {
    TJsonValue& b = o.Add("balloon", TJsonValue::Object());
    b.Add("at", TJsonValue::String(reply.BalloonAt));
    b.Add("text", Str(reply.Balloon));
  }
  // Close is written whenever it is set, even to mrNone (0), since an empty optional means the
  // dialog stays open.
  if (reply.Close) o.Add("close", TJsonValue::Number(*reply.Close));
  if (reply.Beep != 0) o.Add("beep", TJsonValue::Number(reply.Beep));
  if (reply.Continue) o.Add("continue", TJsonValue::Bool(true));
  return o.ToCompactText();
}

std::optional<TDlgReply> ReplyFromJson(std::string_view json) {
  bool complete = true;
  const TJsonValue o = TJsonValue::Parse(json, &complete);
  const TJsonValue* frames = o.Find("frames");
  if (!complete || !o.IsObject() || frames == nullptr || !frames->IsArray()) return std::nullopt;
  TDlgReply reply;
  for (std::size_t i = 0; i < frames->Size(); ++i) {
    const TJsonValue& f = frames->At(i);
    TDlgFrame frame;
    // A frame without a controls array reads as an empty frame, but one bad control rejects the
    // whole reply.
    if (const TJsonValue* controls = f.Find("controls"); controls != nullptr && controls->IsArray())
      for (std::size_t j = 0; j < controls->Size(); ++j) {
        auto c = ControlFromJson(controls->At(j));
        if (!c) return std::nullopt;
        frame.Controls.push_back(std::move(*c));
      }
    frame.Focus = Ascii(f.Find("focus"));
    frame.DelayMs = static_cast<std::int32_t>(Int(f.Find("delay"), 0));
    reply.Frames.push_back(std::move(frame));
  }
  if (const TJsonValue* m = o.Find("message"); m != nullptr && m->IsObject()) {
    TDlgMessage message;
    // An unknown message type falls back to Information instead of rejecting the reply.
    message.Type = FromName<TDlgMessageType>(kMessageNames, Ascii(m->Find("type"))).value_or(TDlgMessageType::Information);
    message.Caption = U16(m->Find("caption"));
    message.Text = U16(m->Find("text"));
    reply.Message = std::move(message);
  }
  if (const TJsonValue* b = o.Find("balloon"); b != nullptr && b->IsObject()) {
    reply.BalloonAt = Ascii(b->Find("at"));
    reply.Balloon = U16(b->Find("text"));
  }
  // A close key that is present but not a number reads as mrCancel; an absent key leaves Close
  // empty.
  if (const TJsonValue* c = o.Find("close"); c != nullptr) reply.Close = static_cast<std::int32_t>(Int(c, mrCancel));
  reply.Beep = static_cast<std::int32_t>(Int(o.Find("beep"), 0));
  reply.Continue = Flag(o.Find("continue"), false);
  return reply;
}

TSecureString EventToJson(const TDlgEvent& e) {
  TJsonValue o = TJsonValue::Object();
  o.Add("event", TJsonValue::String(kEventNames[static_cast<int>(e.Type)]));
  if (!e.Id.empty()) o.Add("id", TJsonValue::String(e.Id));
  if (!e.Text.empty()) o.Add("text", Str(View(e.Text)));
  if (e.Checked) o.Add("checked", TJsonValue::Bool(true));
  // Selected and Line are written only when 0 or more; the reader's fallback of -1 restores them.
  if (e.Selected >= 0) o.Add("selected", TJsonValue::Number(e.Selected));
  if (!e.Key.empty()) o.Add("key", TJsonValue::String(e.Key));
  if (e.Line >= 0) o.Add("line", TJsonValue::Number(e.Line));
  return o.ToCompactText();
}

std::optional<TDlgEvent> EventFromJson(std::string_view json) {
  bool complete = true;
  const TJsonValue o = TJsonValue::Parse(json, &complete);
  if (!complete || !o.IsObject()) return std::nullopt;
  // Every event needs a known name; an unknown or missing one gives nullopt.
  const auto type = FromName<TDlgEventType>(kEventNames, Ascii(o.Find("event")));
  if (!type) return std::nullopt;
  TDlgEvent e;
  e.Type = *type;
  e.Id = Ascii(o.Find("id"));
  e.Text = Secure(o.Find("text"));
  e.Checked = Flag(o.Find("checked"), false);
  e.Selected = static_cast<std::int32_t>(Int(o.Find("selected"), -1));
  e.Key = Ascii(o.Find("key"));
  e.Line = static_cast<std::int32_t>(Int(o.Find("line"), -1));
  return e;
}

}  // namespace arcavel
