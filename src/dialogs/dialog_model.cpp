/*
 * Runs the view-model's event cycle. Handle clears the reply and passes a reachable event to
 * OnEvent while no result is set. EndFrame then compares the form with FShown, the copy of what
 * the renderer shows, and records only the changed controls and focus. Opened copies the form into
 * FShown once, before the first comparison; both OpenJson and Handle call it. Pause ends a frame
 * early, so later changes reach the renderer in a following frame after the delay.
 */
#include "dialogs/dialog_model.h"

namespace arcavel {

TSecureText TrimSecure(std::u16string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] <= u' ') ++b;
  while (e > b && text[e - 1] <= u' ') --e;
  return TSecureText(text.substr(b, e - b));
}

void TDialogModel::SetText(std::string_view id, std::u16string_view text) {
  TDlgControl& c = C(id);
  // The old text is wiped before it is overwritten.
  WipeString(c.Text);
  c.Text.assign(text.data(), text.size());
}

TSecureText TDialogModel::Trimmed(std::string_view id) const { return TrimSecure(View(C(id).Text)); }

void TDialogModel::Close(std::int32_t result) {
  FResult = result;
  // Stored in the reply too, so the renderer learns of the end with this answer; it also keeps a
  // Continue request from sticking in Handle.
  FReply.Close = result;
}

void TDialogModel::Message(TDlgMessageType type, std::u16string caption, std::u16string text) {
  FReply.Message = TDlgMessage{type, std::move(caption), std::move(text)};
}

void TDialogModel::Balloon(std::string at, std::u16string text) {
  FReply.BalloonAt = std::move(at);
  FReply.Balloon = std::move(text);
}

void TDialogModel::Pause(std::int32_t ms) { EndFrame(ms); }

void TDialogModel::Beep(std::int32_t times) { FReply.Beep = times; }

void TDialogModel::EndFrame(std::int32_t delayMs) {
  TDlgFrame frame;
  frame.DelayMs = delayMs;
  for (std::size_t i = 0; i < FForm.Controls.size(); ++i) {
    const TDlgControl& now = FForm.Controls[i];
    const TDlgControl* before = FShown.Find(now.Id);
    // Changed means FShown has no control of that id or holds a different one; controls found only
    // in FShown are not reported.
    if (before == nullptr || *before != now) frame.Controls.push_back(now);
  }
  if (FForm.Focus != FShown.Focus) frame.Focus = FForm.Focus;
  // A frame with nothing changed is still kept when it carries a delay, so a Pause always waits.
  if (!frame.Controls.empty() || !frame.Focus.empty() || delayMs != 0) FReply.Frames.push_back(std::move(frame));
  FShown = FForm;
}

namespace {

void Apply(TDlgControl& c, const TDlgEvent& event, bool anyway) {
  switch (c.Kind) {
    case TDlgKind::Edit:
    case TDlgKind::Memo: {
      // With anyway set (when FShown is updated) the text is always taken; otherwise read-only,
      // overlong or non-digit text is refused and the form keeps its own.
      bool accept = anyway || !c.ReadOnly;
      if (!anyway && c.MaxLength > 0 && event.Text.size() > static_cast<std::size_t>(c.MaxLength)) accept = false;
      if (!anyway && c.Digits)
        for (char16_t ch : event.Text)
          if (ch < u'0' || ch > u'9') accept = false;
      if (accept) {
        WipeString(c.Text);
        c.Text = event.Text;
      }
      break;
    }
    case TDlgKind::Check:
      // A check state is taken even for read-only controls.
      c.Checked = event.Checked;
      break;
    case TDlgKind::Combo:
    case TDlgKind::List:
    case TDlgKind::Radio:
      // -1 means no selection; any other value outside the items is refused unless anyway is set.
      if (anyway || (event.Selected >= -1 && event.Selected < static_cast<std::int32_t>(c.Items.size())))
        c.Selected = event.Selected;
      break;
    default:
      break;
  }
}

}  // namespace

void TDialogModel::Opened() {
  if (FOpened) return;
  FOpened = true;
  FShown = FForm;
  FAwaiting = FForm.Continue;
}

TSecureString TDialogModel::OpenJson() {
  Opened();
  return FormToJson(FForm);
}

TDlgReply TDialogModel::Handle(const TDlgEvent& event) {
  Opened();
  FReply = TDlgReply();
  // While the renderer is to come back with Continue, nothing else counts.
  const bool awaited = FAwaiting;
  FAwaiting = false;
  // While a Continue is due, only a Continue counts, and an unexpected Continue is ignored; either
  // way the waiting state is put back.
  if (awaited != (event.Type == TDlgEventType::Continue)) {
    FAwaiting = awaited;
  } else if (FResult == mrNone) {
    TDlgControl* target = event.Id.empty() ? nullptr : FForm.Find(event.Id);
    // An empty id targets no control and counts as reachable.
    const bool reachable = event.Id.empty() || (target != nullptr && target->Enabled && target->Visible);
    if (event.Type == TDlgEventType::Change && target != nullptr) {
      // What the renderer shows now; the form takes it unless the control
      // refuses it (disabled, hidden, read-only, digits only, too long), and
      // then the next answer puts the control's own state back.
      if (TDlgControl* shown = FShown.Find(event.Id)) Apply(*shown, event, true);
      if (reachable) Apply(*target, event, false);
    }
    if (event.Type == TDlgEventType::Close) {
      OnEvent(event);
      // A Close event always ends the dialog: with mrCancel unless OnEvent set a result.
      if (FResult == mrNone) Close(mrCancel);
    } else if (reachable) {
      OnEvent(event);
    }
  }
  EndFrame(0);
  // A Continue request made by OnEvent sticks only if the dialog did not close in this answer.
  if (FReply.Continue && !FReply.Close) FAwaiting = true;
  FReply.Continue = FAwaiting;
  TDlgReply reply = std::move(FReply);
  FReply = TDlgReply();
  return reply;
}

TSecureString TDialogModel::HandleJson(std::string_view eventJson) {
  const std::optional<TDlgEvent> event = EventFromJson(eventJson);
  // An unparsable event leaves the model untouched.
  if (!event) return ReplyToJson(TDlgReply());
  return ReplyToJson(Handle(*event));
}

}  // namespace arcavel
