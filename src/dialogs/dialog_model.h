// The base of every dialog's view-model: it owns the form, takes the
// renderer's events and answers with what changed. A derived model changes
// its form in OnEvent (through the controls, a pause between two looks with
// Pause, a message with Message, the end with Close); Handle sends only the
// controls that differ from what the renderer already shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dialogs/dialog_form.h"

namespace arcavel {

class TDialogModel {
 public:
  virtual ~TDialogModel() = default;

  // The form as it stands.
  const TDlgForm& Form() const { return FForm; }
  // The form to show first (what the renderer shows from now on).
  TSecureString OpenJson();
  // One event in, the answer out. An event for a control the form does not
  // have, or for a disabled or hidden one, changes nothing (a renderer cannot
  // press what the user cannot reach).
  TDlgReply Handle(const TDlgEvent& event);
  // The JSON form of Handle, for the renderer protocol; a text that is no
  // event gets an empty answer.
  TSecureString HandleJson(std::string_view eventJson);
  // How the dialog ended; mrNone while it runs.
  std::int32_t Result() const { return FResult; }

 protected:
  TDialogModel() = default;
  virtual void OnEvent(const TDlgEvent& event) = 0;
  // The dialog ends with result (after the frames gathered so far).
  void Close(std::int32_t result);
  void Message(TDlgMessageType type, std::u16string caption, std::u16string text);
  void Balloon(std::string at, std::u16string text);
  // The system's beep, times times, with this answer.
  void Beep(std::int32_t times);
  // Shows the form as it is now, waits ms, then goes on with later changes.
  void Pause(std::int32_t ms);
  void Focus(std::string id) { FForm.Focus = std::move(id); }
  // Asks the renderer to show what changed so far and come back with a
  // Continue event before anything else.
  void ContinueAfterShowing() { FReply.Continue = true; }
  TDlgControl& C(std::string_view id) { return FForm.At(id); }
  const TDlgControl& C(std::string_view id) const { return FForm.At(id); }
  // Replaces an edit's text, wiping what it held.
  void SetText(std::string_view id, std::u16string_view text);
  // The trimmed text of a control.
  TSecureText Trimmed(std::string_view id) const;

  TDlgForm FForm;

 private:
  void EndFrame(std::int32_t delayMs);

  void Opened();

  TDlgForm FShown;  // what the renderer shows
  bool FOpened = false;
  bool FAwaiting = false;  // a Continue event is due
  TDlgReply FReply;
  std::int32_t FResult = mrNone;
};

// Trims spaces and control characters from both ends without a copy that
// stays behind (the text may be a password).
TSecureText TrimSecure(std::u16string_view text);

}  // namespace arcavel
