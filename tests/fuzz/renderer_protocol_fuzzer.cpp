// Fuzz target: the renderer protocol. The input is lines: the first picks
// one of the plugin's dialogs, every other line is a JSON text read as a
// form and as an answer (what a renderer reads), laid out as a renderer lays
// a form out, and sent to the dialog's view-model as the renderer's event
// (what the plugin reads). Reading a text and writing it again must settle:
// the second writing equals the first. A view-model answers every event with
// an answer that reads back, and never with a control it does not have.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dialogs/dialog_form.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/dialog_model.h"
#include "dialogs/report_dialog.h"
#include "dialogs/session_dialogs.h"
#include "dialogs/sign_in_dialogs.h"
#include "dialogs/small_dialogs.h"
#include "fuzz/fuzz_check.h"

using namespace arcavel;
using arcavel::fuzz::Check;

namespace {

std::string_view Text(const TSecureString& s) { return std::string_view(s.data(), s.size()); }

void ExerciseForm(std::string_view json) {
  const auto form = FormFromJson(json);
  if (!form) return;
  const TSecureString once = FormToJson(*form);
  const auto again = FormFromJson(Text(once));
  Check(again.has_value());
  Check(Text(FormToJson(*again)) == Text(once));
  for (int maxWidth : {0, 400}) {
    TDlgMetrics metrics;
    metrics.TextWidth = [](const std::u16string& text) { return static_cast<int>(text.size()) * 7; };
    metrics.ContentWidth = [](const TDlgControl& c) { return static_cast<int>(c.Text.size()) * 7; };
    metrics.MaxWidth = maxWidth;
    const TDlgLayout layout = LayoutForm(*again, metrics);
    Check(layout.Rects.size() == again->Controls.size());
    for (std::size_t i = 0; i < layout.Rects.size(); ++i)
      if (again->Controls[i].Kind == TDlgKind::Radio && layout.Rects[i].Placed)
        for (int item = 0; item < static_cast<int>(again->Controls[i].Items.size()) && item < 64; ++item)
          RadioItemRect(layout.Rects[i], item);
  }
}

void ExerciseReply(std::string_view json) {
  const auto reply = ReplyFromJson(json);
  if (!reply) return;
  const TSecureString once = ReplyToJson(*reply);
  const auto again = ReplyFromJson(Text(once));
  Check(again.has_value());
  Check(Text(ReplyToJson(*again)) == Text(once));
}

void ExerciseEvent(std::string_view json) {
  const auto event = EventFromJson(json);
  if (!event) return;
  const TSecureString once = EventToJson(*event);
  const auto again = EventFromJson(Text(once));
  Check(again.has_value());
  Check(Text(EventToJson(*again)) == Text(once));
}

std::unique_ptr<TDialogModel> MakeModel(unsigned char pick) {
  switch (pick % 9) {
    case 0:
      return std::make_unique<TLoginDialogModel>(false, u"", u"https://vault.example/", u"SYSTEM", u"ann", u"Office");
    case 1: return std::make_unique<TLoginDialogModel>(true, u"Relogin", u"https://vault.example/", u"SYSTEM", u"ann");
    case 2: return std::make_unique<TAccessCodeDialogModel>(u"Office", u"");
    case 3:
      return std::make_unique<TSecondFactorDialogModel>([](std::u16string_view code) {
        return code == u"123456" ? TSecondFactorCheck::Passed : TSecondFactorCheck::Invalid;
      });
    case 4: return std::make_unique<TVerSysDialogModel>(verDaily);
    case 5: return std::make_unique<TNewSafeBoxDialogModel>(u"New box", false);
    case 6: return std::make_unique<TFilePasswordDialogModel>(true, u"key.pfx", u"");
    case 7: return std::make_unique<TTooLongNameDialogModel>(u"_1", u".txt", u"record", u"file.txt");
    default: {
      TSessionConfigOptions options;
      options.NewSession = true;
      options.NewName = u"Session";
      options.Version = u"0.1.0";
      options.TestUrl = [](const std::u16string&) { return TUrlTest::NotFound; };
      TSessionSettings settings;
      settings.URL = u"https://vault.example/";
      return std::make_unique<TSessionConfigDialogModel>(u"Session", settings, options);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto lines = arcavel::fuzz::SplitAt(bytes, '\n');
  const auto model = MakeModel(lines[0].empty() ? 0 : static_cast<unsigned char>(lines[0][0]));
  const TSecureString opened = model->OpenJson();
  Check(FormFromJson(Text(opened)).has_value());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ExerciseForm(lines[i]);
    ExerciseReply(lines[i]);
    ExerciseEvent(lines[i]);
    // As the plugin runs a dialog: what the view-model throws closes it.
    TSecureString answer;
    try {
      answer = model->HandleJson(lines[i]);
    } catch (const std::exception&) {
      return 0;
    }
    const auto reply = ReplyFromJson(Text(answer));
    Check(reply.has_value());
    for (const auto& frame : reply->Frames)
      for (const auto& control : frame.Controls) Check(model->Form().Find(control.Id) != nullptr);
    if (model->Result() != mrNone) break;
  }
  return 0;
}
