// TArvRecord: the fields every record kind shares (description, tags,
// connection type, note, site, secret note).
#pragma once

#include "model/object.h"

namespace arcavel {

// Holds the text fields that every record kind shares. The secret note is wiped whenever it is
// replaced or the record is destroyed, and whether it is saved depends on the secure-fields flag
// together with the record's kind.
class TArvRecord : public TArvObject {
 public:
  explicit TArvRecord(const TJsonValue& json);
  TArvRecord(std::u16string_view name, std::u16string_view description, std::u16string_view tags,
             std::u16string_view note);
  ~TArvRecord() override;

  bool AssignNonEmptyFieldsFrom(const TArvObject& obj) override;
  void GetSecureFieldsFrom(const TArvObject* obj) override;
  void SaveToList(std::vector<std::u16string>* list) const override;
  TJsonValue SaveTo(bool update, bool fileContent, TJsonMode mode = TJsonMode::Build) const override;
  void WipeStrings() override;

  const std::u16string& Description() const { return FDescription; }
  // Plain setters overwrite without wiping. Only SetSecNote and TakeNonEmpty wipe the previous
  // text.
  void SetDescription(std::u16string_view v) { FDescription = v; }
  const std::u16string& Tags() const { return FTags; }
  void SetTags(std::u16string_view v) { FTags = v; }
  TArvLauncher Launcher() const { return FLauncher; }
  void SetLauncher(TArvLauncher v) { FLauncher = v; }
  const std::u16string& Note() const { return FNote; }
  void SetNote(std::u16string_view v) { FNote = v; }
  const std::u16string& Site() const { return FSite; }
  void SetSite(std::u16string_view v) { FSite = v; }
  const std::u16string& SecNote() const { return FSecNote; }
  void SetSecNote(std::u16string_view v);

 protected:
  // Makes the next save write the secret note for the kinds that carry one.
  void MarkSecure() { SetSecureFieldsUsed(true); }
  // Reads a secure key of "attributes": its presence sets SecureFieldsUsed.
  void ReadSecure(const TJsonValue* attributes, std::string_view key, std::u16string& field);
  // Copies a non-empty text over a field.
  static void TakeNonEmpty(std::u16string& field, const std::u16string& value);

 private:
  bool WritesLauncher() const;
  bool WritesSecNote() const;

  std::u16string FDescription;
  std::u16string FTags;
  // arvLauncherNone is never written to the JSON or to the line list.
  TArvLauncher FLauncher = arvLauncherNone;
  std::u16string FNote;
  std::u16string FSite;
  std::u16string FSecNote;
};

}  // namespace arcavel
