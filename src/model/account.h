// Accounts: the common part (site, password pattern, password and its
// repetition), the plain account and the secret account.
#pragma once

#include <memory>

#include "model/record.h"

namespace arcavel {

// Holds what both account kinds share. The record part keeps its own site, set through SetSite in
// the constructor, alongside FLoginSite.
class TArvAccountCommon : public TArvRecord {
 public:
  explicit TArvAccountCommon(const TJsonValue& json);
  TArvAccountCommon(std::u16string_view name, std::u16string_view description, std::u16string_view tags,
                    std::u16string_view note, std::u16string_view passwordPattern, std::u16string_view password,
                    std::u16string_view site);
  // The answer to a password request: only the password is known.
  explicit TArvAccountCommon(std::u16string_view password);
  // The base destructor is virtual, so destroying either account kind through a base pointer still
  // runs this body and wipes the passwords.
  ~TArvAccountCommon() override;

  bool AssignNonEmptyFieldsFrom(const TArvObject& obj) override;
  void GetSecureFieldsFrom(const TArvObject* obj) override;
  void SaveToList(std::vector<std::u16string>* list) const override;
  // Setting update drops the passwords from the body, and mode defaults to TJsonMode::Build.
  TJsonValue SaveTo(bool update, bool fileContent, TJsonMode mode = TJsonMode::Build) const override;
  void WipeStrings() override;

  // {"password", "passwordRe"}: sent apart from an update body.
  TJsonValue SavePasswords() const;

  const std::u16string& LoginSite() const { return FLoginSite; }
  // Changes only FLoginSite and leaves the record's own site as it was.
  void SetLoginSite(std::u16string_view v) { FLoginSite = v; }
  const std::u16string& PasswordPattern() const { return FPasswordPattern; }
  // Unlike SetPassword, this performs no wipe of the old value.
  void SetPasswordPattern(std::u16string_view v) { FPasswordPattern = v; }
  const std::u16string& Password() const { return FPassword; }
  // Sets the password and its repetition.
  void SetPassword(std::u16string_view v);
  // Equals Password() after SetPassword or the value constructors, but the JSON constructor reads
  // it from its own key, so the two may differ.
  const std::u16string& PasswordRe() const { return FPasswordRe; }

 private:
  std::u16string FLoginSite;
  std::u16string FPasswordPattern;
  // Passed through WipeString by SetPassword, WipeStrings and the destructor.
  std::u16string FPassword;
  std::u16string FPasswordRe;
};

// Login name and server address are plain top-level fields here, while TArvSecAccount keeps its
// pair under separate sec- names and keys.
class TArvAccount final : public TArvAccountCommon {
 public:
  explicit TArvAccount(const TJsonValue& json);
  TArvAccount(std::u16string_view name, std::u16string_view description, std::u16string_view tags,
              std::u16string_view note, std::u16string_view passwordPattern, std::u16string_view password,
              std::u16string_view loginName, std::u16string_view serverAddress, std::u16string_view site);
  // All other fields stay empty, as in the common password constructor.
  explicit TArvAccount(std::u16string_view password) : TArvAccountCommon(password) {}
  // A response body parsed with this class as the kind of a password answer.
  static std::unique_ptr<TArvObject> CreateObject(std::string_view body, std::u16string_view objectName,
                                                  bool hasPreamble);

  // Matches the kind that CreateObject hands to CreateObjectFromBody.
  TArvObjectType ObjType() const override { return arvAccount; }
  bool AssignNonEmptyFieldsFrom(const TArvObject& obj) override;
  void GetSecureFieldsFrom(const TArvObject* obj) override;
  void SaveToList(std::vector<std::u16string>* list) const override;
  TJsonValue SaveTo(bool update, bool fileContent, TJsonMode mode = TJsonMode::Build) const override;

  const std::u16string& LoginName() const { return FLoginName; }
  void SetLoginName(std::u16string_view v) { FLoginName = v; }
  const std::u16string& ServerAddress() const { return FServerAddress; }
  void SetServerAddress(std::u16string_view v) { FServerAddress = v; }

 private:
  std::u16string FLoginName;
  std::u16string FServerAddress;
};

// Keeps login and server under sec- names, reads and writes them through the attributes object,
// and wipes them on destruction and in WipeStrings.
class TArvSecAccount final : public TArvAccountCommon {
 public:
  explicit TArvSecAccount(const TJsonValue& json);
  TArvSecAccount(std::u16string_view name, std::u16string_view description, std::u16string_view tags,
                 std::u16string_view note, std::u16string_view passwordPattern, std::u16string_view password,
                 std::u16string_view secLoginName, std::u16string_view secServerAddress, std::u16string_view site,
                 std::u16string_view secNote);
  explicit TArvSecAccount(std::u16string_view password) : TArvAccountCommon(password) {}
  // Wipes only the sec- fields; the base destructor handles the passwords.
  ~TArvSecAccount() override;
  static std::unique_ptr<TArvObject> CreateObject(std::string_view body, std::u16string_view objectName,
                                                  bool hasPreamble);

  // Matches the kind arvAccountSec that CreateObject passes on.
  TArvObjectType ObjType() const override { return arvAccountSec; }
  bool AssignNonEmptyFieldsFrom(const TArvObject& obj) override;
  void GetSecureFieldsFrom(const TArvObject* obj) override;
  void SaveToList(std::vector<std::u16string>* list) const override;
  TJsonValue SaveTo(bool update, bool fileContent, TJsonMode mode = TJsonMode::Build) const override;
  void WipeStrings() override;

  const std::u16string& SecLoginName() const { return FSecLoginName; }
  void SetSecLoginName(std::u16string_view v) { FSecLoginName = v; }
  const std::u16string& SecServerAddress() const { return FSecServerAddress; }
  void SetSecServerAddress(std::u16string_view v) { FSecServerAddress = v; }

 private:
  // SaveTo and SaveToList write these only when SecureFieldsUsed() is true.
  std::u16string FSecLoginName;
  std::u16string FSecServerAddress;
};

}  // namespace arcavel
