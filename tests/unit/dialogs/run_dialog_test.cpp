// A dialog shown through the dialogs port: its result, and a view-model that
// fails on an event closes the dialog and leaves the caller its fallback.
#include "dialogs/run_dialog.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "dialogs/form_build.h"
#include "support/fake_platform.h"

namespace arcavel {
namespace {

class TOneButton final : public TDialogModel {
 public:
  explicit TOneButton(bool fails) : FFails(fails) {
    FForm.Class = "TOneButton";
    FForm.Add(form_build::Button("btnOK", u"O&K", mrOk));
  }

 private:
  void OnEvent(const TDlgEvent&) override {
    if (FFails) throw std::runtime_error("the server went away");
    Close(mrOk);
  }
  bool FFails;
};

TEST(RunDialog, TheResultOrTheFallbackWhenTheViewModelFails) {
  for (const bool fails : {false, true}) {
    test::TFakeDialogs dialogs;
    dialogs.IsAvailable = true;
    dialogs.Scripts.push_back({R"({"event":"press","id":"btnOK"})"});
    TOneButton model(fails);
    const auto result = RunDialog(dialogs, model);
    EXPECT_EQ(result.has_value(), !fails);
    ASSERT_EQ(dialogs.Answers.size(), 1u);
    // The renderer is told to close either way.
    EXPECT_NE(dialogs.Answers[0].find(fails ? "\"close\":2" : "\"close\":1"), std::string::npos) << dialogs.Answers[0];
  }
}

}  // namespace
}  // namespace arcavel
