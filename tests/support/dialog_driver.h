// Drives a dialog view-model as a renderer does: opens it, sends the user's
// changes and presses, and keeps what the renderer would show (the last
// state of every control from the frames answered).
#pragma once

#include <string>
#include <vector>

#include "common/text.h"
#include "dialogs/dialog_model.h"

namespace arcavel::test {

class TDialogDriver {
 public:
  explicit TDialogDriver(TDialogModel& model) : FModel(model) {
    // The form goes through its JSON text, as it does to a renderer.
    auto form = FormFromJson(View(model.OpenJson()));
    Shown = *form;
    // A renderer asked to come back once the form shows does so at once.
    if (Shown.Continue) Continue();
  }

  TDlgReply Send(TDlgEvent event) {
    // The protocol's text both ways.
    const TSecureString answer = FModel.HandleJson(View(EventToJson(event)));
    TDlgReply reply = *ReplyFromJson(View(answer));
    for (const auto& frame : reply.Frames) {
      for (const auto& c : frame.Controls)
        if (TDlgControl* shown = Shown.Find(c.Id)) *shown = c;
      if (!frame.Focus.empty()) Shown.Focus = frame.Focus;
    }
    Replies.push_back(reply);
    return reply;
  }
  TDlgReply Type(const std::string& id, std::u16string_view text) {
    TDlgEvent e;
    e.Type = TDlgEventType::Change;
    e.Id = id;
    e.Text.assign(text.data(), text.size());
    if (TDlgControl* shown = Shown.Find(id)) shown->Text = e.Text;
    return Send(std::move(e));
  }
  TDlgReply Check(const std::string& id, bool on) {
    TDlgEvent e;
    e.Type = TDlgEventType::Change;
    e.Id = id;
    e.Checked = on;
    return Send(std::move(e));
  }
  TDlgReply Select(const std::string& id, int index) {
    TDlgEvent e;
    e.Type = TDlgEventType::Change;
    e.Id = id;
    e.Selected = index;
    return Send(std::move(e));
  }
  TDlgReply Press(const std::string& id) {
    TDlgEvent e;
    e.Type = TDlgEventType::Press;
    e.Id = id;
    return Send(std::move(e));
  }
  TDlgReply Key(const std::string& id, std::string key) {
    TDlgEvent e;
    e.Type = TDlgEventType::Key;
    e.Id = id;
    e.Key = std::move(key);
    return Send(std::move(e));
  }
  TDlgReply Paste(const std::string& id, std::u16string_view text) {
    TDlgEvent e;
    e.Type = TDlgEventType::Paste;
    e.Id = id;
    e.Text.assign(text.data(), text.size());
    return Send(std::move(e));
  }
  TDlgReply Continue() {
    TDlgEvent e;
    e.Type = TDlgEventType::Continue;
    return Send(std::move(e));
  }

  const TDlgControl& C(const std::string& id) const { return Shown.At(id); }
  std::string Text(const std::string& id) const { return Utf16ToUtf8(View(Shown.At(id).Text)); }

  TDlgForm Shown;
  std::vector<TDlgReply> Replies;

 private:
  TDialogModel& FModel;
};

}  // namespace arcavel::test
