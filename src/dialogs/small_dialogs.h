// The view-models of the small dialogs: the kind and privacy of a new safe
// box, the password of a file or certificate being stored, and the
// shortening of names that are too long once the version appendix is added.
#pragma once

#include <string>

#include "dialogs/dialog_model.h"

namespace arcavel {

class TNewSafeBoxDialogModel final : public TDialogModel {
 public:
  // fixed: both choices stay at their defaults (a shared safe box).
  TNewSafeBoxDialogModel(const std::u16string& name, bool fixed);
  bool IsGroup() const { return C("rgKindOfSafeBox").Selected == 1; }
  bool IsPrivate() const { return C("rgTypeOfSafeBox").Selected == 0; }

 private:
  void OnEvent(const TDlgEvent& event) override;
};

class TFilePasswordDialogModel final : public TDialogModel {
 public:
  // certificate: "Set Certificate Password"; otherwise "Set File Password".
  TFilePasswordDialogModel(bool certificate, const std::u16string& fileName, std::u16string_view initialPassword);
  ~TFilePasswordDialogModel() override;
  // The field as it stands (not trimmed); empty unless confirmed.
  TSecureText Password() const;

 private:
  void OnEvent(const TDlgEvent& event) override;
  void ShowPassword(bool visible);
};

class TTooLongNameDialogModel final : public TDialogModel {
 public:
  static constexpr int kMaxName = 255;
  TTooLongNameDialogModel(std::u16string recordAppendix, std::u16string fileAppendix, const std::u16string& recordName,
                          const std::u16string& fileName);
  std::u16string RecordName() const { return std::u16string(View(C("edtRecordname").Text)); }
  std::u16string FileName() const { return std::u16string(View(C("edtFilename").Text)); }

 private:
  void OnEvent(const TDlgEvent& event) override;
  // Shows one field's sum; true when it fits.
  bool Sum(const char* field, const char* label, std::size_t appendix);
  void Evaluate();
  std::u16string FRecAppendix, FFileAppendix;
};

}  // namespace arcavel
