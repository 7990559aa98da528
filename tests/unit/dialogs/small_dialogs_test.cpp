// The small dialogs: new safe box, file password, too long names.
#include "dialogs/small_dialogs.h"

#include <gtest/gtest.h>

#include "support/dialog_driver.h"

namespace arcavel {
namespace {

using test::TDialogDriver;

// Checks the new safe box, file password and too-long-name dialog models through TDialogDriver,
// reading each model's results after OK or Cancel. The first test shows that the defaults give a
// box that is neither group nor private, that radio indices 1 and 0 choose group and private, and
// that a model built with the fixed flag snaps the kind choice back to 0, so its results stay at
// the defaults.
TEST(NewSafeBoxDialog, ASharedSafeBoxUnlessChangedAndFixedCannotBeChanged) {
  TNewSafeBoxDialogModel plain(u"Work", false);
  TDialogDriver d(plain);
  EXPECT_EQ(d.Text("ledSafeBoxName"), "Work");
  d.Press("btOK");
  EXPECT_FALSE(plain.IsGroup());
  EXPECT_FALSE(plain.IsPrivate());

  TNewSafeBoxDialogModel chosen(u"Work", false);
  TDialogDriver c(chosen);
  c.Select("rgKindOfSafeBox", 1);
  c.Select("rgTypeOfSafeBox", 0);
  c.Press("btOK");
  EXPECT_TRUE(chosen.IsGroup());
  EXPECT_TRUE(chosen.IsPrivate());

  TNewSafeBoxDialogModel fixed(u"Work", true);
  TDialogDriver f(fixed);
  f.Select("rgKindOfSafeBox", 1);
  f.Select("rgTypeOfSafeBox", 0);
  EXPECT_EQ(f.C("rgKindOfSafeBox").Selected, 0) << "a locked choice snaps back";
  f.Press("btOK");
  EXPECT_FALSE(fixed.IsGroup());
  EXPECT_FALSE(fixed.IsPrivate());
}

// The caption and the label depend on the first argument. The filename edit is disabled. The show
// and hide buttons swap visibility while the mask toggles. OK returns the password untrimmed, and
// Cancel leaves it empty.
TEST(FilePasswordDialog, TheInitialPasswordIsMaskedShownOnDemandAndReturnedAsItStands) {
  TFilePasswordDialogModel model(false, u"report.pdf", u" note pw ");
  TDialogDriver d(model);
  EXPECT_EQ(d.Shown.Caption, u"Set File Password");
  EXPECT_TRUE(d.C("edtPassword").Masked);
  EXPECT_FALSE(d.C("edFilename").Enabled);
  d.Press("sbShowPswd");
  EXPECT_FALSE(d.C("edtPassword").Masked);
  EXPECT_TRUE(d.C("sbHidePswd").Visible);
  EXPECT_FALSE(d.C("sbShowPswd").Visible);
  d.Press("btnOK");
  EXPECT_EQ(std::u16string(View(model.Password())), u" note pw ") << "not trimmed";

  TFilePasswordDialogModel cancelled(true, u"cert.p12", u"x");
  TDialogDriver c(cancelled);
  EXPECT_EQ(c.Shown.Caption, u"Set Certificate Password");
  EXPECT_EQ(c.Text("labFilename"), "");
  EXPECT_EQ(c.C("labFilename").Label, u"Certificate file:");
  c.Press("btnCancel");
  EXPECT_TRUE(cancelled.Password().empty());
}

// Each name may be at most 255 units together with its appendix: the record name plus the 20-unit
// appendix, and the file name plus "_ver_(9)" (8 units). So record 235 gives 255 and is allowed,
// 236 is not; file 247 gives 255 and is allowed, 248 is not.
TEST(TooLongNameDialog, OkOnlyWhileBothNamesFitWithTheirAppendix) {
  const std::u16string appendix(20, u'v');
  struct Case {
    std::size_t Record, File;
    bool Ok;
    const char* RecordSum;
  } cases[] = {{235, 10, true, "255"}, {236, 10, false, "256"}, {10, 247, true, "30"}, {10, 248, false, "30"}};
  for (const auto& c : cases) {
    TTooLongNameDialogModel model(appendix, u"_ver_(9)", u"short", u"short");
    TDialogDriver d(model);
    EXPECT_TRUE(d.C("btnOK").Enabled) << "names that already fit";
    d.Type("edtRecordname", std::u16string(c.Record, u'r'));
    d.Type("edtFilename", std::u16string(c.File, u'f'));
    EXPECT_EQ(d.C("btnOK").Enabled, c.Ok) << c.Record << "/" << c.File;
    EXPECT_EQ(d.Text("stRecordNameSum"), c.RecordSum);
    // The record sum is coloured exactly when record plus appendix exceeds 255.
    EXPECT_EQ(d.C("stRecordNameSum").Color != 0, c.Record + 20 > 255);
  }
  // A record name of 300 units disables OK from the start. Shortening it enables OK, and both
  // names come back as they stand.
  TTooLongNameDialogModel model(appendix, u"", std::u16string(300, u'r'), u"f");
  TDialogDriver d(model);
  EXPECT_FALSE(d.C("btnOK").Enabled);
  d.Type("edtRecordname", u"shorter");
  d.Press("btnOK");
  EXPECT_EQ(model.RecordName(), u"shorter");
  EXPECT_EQ(model.FileName(), u"f");
}

}  // namespace
}  // namespace arcavel
