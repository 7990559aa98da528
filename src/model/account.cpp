// Accounts (see account.h).
#include "model/account.h"

#include "common/text.h"
#include "model/object_factory.h"

namespace arcavel {

// Reads the record part first, then the account fields; finding a password or its repetition marks
// the object secure, while the site alone does not.
TArvAccountCommon::TArvAccountCommon(const TJsonValue& json) : TArvRecord(json) {
  json_read::String(json, "site", FLoginSite);
  if (json_read::String(json, "password", FPassword)) MarkSecure();
  if (json_read::String(json, "passwordRe", FPasswordRe)) MarkSecure();
  // The pattern is looked up in the attributes object first. If that leaves it empty or all
  // whitespace, a top-level "passwordPattern" read replaces it, so an attribute of "  " falls back
  // to the top-level value.
  ReadSecure(json_read::Attributes(json), "passwordPattern", FPasswordPattern);
  if (Trim(FPasswordPattern).empty()) json_read::String(json, "passwordPattern", FPasswordPattern);
}

// Both FPassword and FPasswordRe take password, as SetPassword does. The object is marked secure
// even when password is empty.
TArvAccountCommon::TArvAccountCommon(std::u16string_view name, std::u16string_view description,
                                     std::u16string_view tags, std::u16string_view note,
                                     std::u16string_view passwordPattern, std::u16string_view password,
                                     std::u16string_view site)
    : TArvRecord(name, description, tags, note),
      FLoginSite(site),
      FPasswordPattern(passwordPattern),
      FPassword(password),
      FPasswordRe(password) {
  // The site is written twice (record and account part): keep both equal.
  SetSite(site);
  MarkSecure();
}

// All record fields, the site and the pattern stay empty; only the password and its repetition are
// filled, and the object is marked secure.
TArvAccountCommon::TArvAccountCommon(std::u16string_view password)
    : TArvRecord(u"", u"", u"", u""), FPassword(password), FPasswordRe(password) {
  MarkSecure();
}

// Both password strings are wiped in this body, and the base destructor runs afterwards.
TArvAccountCommon::~TArvAccountCommon() {
  WipeString(FPassword);
  WipeString(FPasswordRe);
}

// The old values go through WipeString before assignment replaces them, and then both fields get
// the same new value.
void TArvAccountCommon::SetPassword(std::u16string_view v) {
  WipeString(FPassword);
  WipeString(FPasswordRe);
  FPassword = v;
  FPasswordRe = v;
}

// Returns false without touching account fields when the record part refuses obj. When obj is a
// record but not an account, only the record part is taken and true is returned.
bool TArvAccountCommon::AssignNonEmptyFieldsFrom(const TArvObject& obj) {
  if (!TArvRecord::AssignNonEmptyFieldsFrom(obj)) return false;
  if (const auto* a = dynamic_cast<const TArvAccountCommon*>(&obj)) {
    TakeNonEmpty(FPasswordPattern, a->FPasswordPattern);
    TakeNonEmpty(FPassword, a->FPassword);
    TakeNonEmpty(FPasswordRe, a->FPasswordRe);
  }
  return true;
}

// A null obj makes the cast yield null, so only TArvRecord::GetSecureFieldsFrom sees it; otherwise
// the pattern and both passwords go through TakeNonEmpty from the other account.
void TArvAccountCommon::GetSecureFieldsFrom(const TArvObject* obj) {
  TArvRecord::GetSecureFieldsFrom(obj);
  if (const auto* a = dynamic_cast<const TArvAccountCommon*>(obj)) {
    TakeNonEmpty(FPasswordPattern, a->FPasswordPattern);
    TakeNonEmpty(FPassword, a->FPassword);
    TakeNonEmpty(FPasswordRe, a->FPasswordRe);
  }
}

// The pattern line is always emitted, even when empty, while the two password lines appear only
// when SecureFieldsUsed() is true.
void TArvAccountCommon::SaveToList(std::vector<std::u16string>* list) const {
  TArvRecord::SaveToList(list);
  list->push_back(u"passwordPattern = " + FPasswordPattern);
  if (SecureFieldsUsed()) {
    list->push_back(u"password = " + FPassword);
    list->push_back(u"passwordRe = " + FPasswordRe);
  }
}

// With update set, the passwords are left out even for a secure account, and SavePasswords
// supplies them as a separate object. The pattern is not written here; subclasses add it under
// attributes.
TJsonValue TArvAccountCommon::SaveTo(bool update, bool fileContent, TJsonMode mode) const {
  TJsonValue json = TArvRecord::SaveTo(update, fileContent, mode);
  AddString(json, "site", FLoginSite);
  if (SecureFieldsUsed() && !update) {
    AddString(json, "password", FPassword);
    AddString(json, "passwordRe", FPasswordRe);
  }
  return json;
}

// Writes both fields without checking SecureFieldsUsed(), so the caller gets them even when they
// are empty.
TJsonValue TArvAccountCommon::SavePasswords() const {
  TJsonValue json = TJsonValue::Object();
  AddString(json, "password", FPassword);
  AddString(json, "passwordRe", FPasswordRe);
  return json;
}

void TArvAccountCommon::WipeStrings() {
  TArvRecord::WipeStrings();
  WipeString(FPassword);
  WipeString(FPasswordRe);
}

// Site, pattern and passwords come from TArvAccountCommon. Login name and server address are read
// from top-level keys, and neither of them marks the object secure.
TArvAccount::TArvAccount(const TJsonValue& json) : TArvAccountCommon(json) {
  json_read::String(json, "loginName", FLoginName);
  json_read::String(json, "serverAddress", FServerAddress);
}

TArvAccount::TArvAccount(std::u16string_view name, std::u16string_view description, std::u16string_view tags,
                         std::u16string_view note, std::u16string_view passwordPattern,
                         std::u16string_view password, std::u16string_view loginName,
                         std::u16string_view serverAddress, std::u16string_view site)
    : TArvAccountCommon(name, description, tags, note, passwordPattern, password, site),
      FLoginName(loginName),
      FServerAddress(serverAddress) {}

std::unique_ptr<TArvObject> TArvAccount::CreateObject(std::string_view body, std::u16string_view objectName,
                                                      bool hasPreamble) {
  return CreateObjectFromBody(body, objectName, hasPreamble, arvAccount);
}

// Casts to TArvAccount, so from a TArvSecAccount only the common account fields arrive; its sec-
// fields are not mapped onto login name or server address.
bool TArvAccount::AssignNonEmptyFieldsFrom(const TArvObject& obj) {
  if (!TArvAccountCommon::AssignNonEmptyFieldsFrom(obj)) return false;
  if (const auto* a = dynamic_cast<const TArvAccount*>(&obj)) {
    TakeNonEmpty(FLoginName, a->FLoginName);
    TakeNonEmpty(FServerAddress, a->FServerAddress);
  }
  return true;
}

void TArvAccount::GetSecureFieldsFrom(const TArvObject* obj) {
  TArvAccountCommon::GetSecureFieldsFrom(obj);
  if (const auto* a = dynamic_cast<const TArvAccount*>(obj)) {
    TakeNonEmpty(FLoginName, a->FLoginName);
    TakeNonEmpty(FServerAddress, a->FServerAddress);
  }
}

// Login name and server address follow the common lines without any SecureFieldsUsed() check.
void TArvAccount::SaveToList(std::vector<std::u16string>* list) const {
  TArvAccountCommon::SaveToList(list);
  list->push_back(u"loginName = " + FLoginName);
  list->push_back(u"serverAddress = " + FServerAddress);
}

// The pattern goes into a fresh "attributes" object, which is where the JSON constructor's
// ReadSecure looks first; login name and server address stay top-level.
TJsonValue TArvAccount::SaveTo(bool update, bool fileContent, TJsonMode mode) const {
  TJsonValue json = TArvAccountCommon::SaveTo(update, fileContent, mode);
  AddString(json, "loginName", FLoginName);
  AddString(json, "serverAddress", FServerAddress);
  TJsonValue& attributes = json.Add("attributes", TJsonValue::Object());
  AddString(attributes, "passwordPattern", PasswordPattern());
  return json;
}

// The sec- fields are read only from the attributes object through ReadSecure, never from
// top-level keys; the pattern is already handled by the common constructor.
TArvSecAccount::TArvSecAccount(const TJsonValue& json) : TArvAccountCommon(json) {
  const TJsonValue* attributes = json_read::Attributes(json);
  ReadSecure(attributes, "sec-loginName", FSecLoginName);
  ReadSecure(attributes, "sec-serverAddress", FSecServerAddress);
}

// After the common constructor, the secret note is set and MarkSecure is called again; the sec-
// fields are taken as given, even when empty.
TArvSecAccount::TArvSecAccount(std::u16string_view name, std::u16string_view description,
                               std::u16string_view tags, std::u16string_view note,
                               std::u16string_view passwordPattern, std::u16string_view password,
                               std::u16string_view secLoginName, std::u16string_view secServerAddress,
                               std::u16string_view site, std::u16string_view secNote)
    : TArvAccountCommon(name, description, tags, note, passwordPattern, password, site),
      FSecLoginName(secLoginName),
      FSecServerAddress(secServerAddress) {
  SetSecNote(secNote);
  MarkSecure();
}

// Only the sec- fields are wiped here; ~TArvAccountCommon, which runs after this body, wipes the
// passwords.
TArvSecAccount::~TArvSecAccount() {
  WipeString(FSecLoginName);
  WipeString(FSecServerAddress);
}

std::unique_ptr<TArvObject> TArvSecAccount::CreateObject(std::string_view body, std::u16string_view objectName,
                                                         bool hasPreamble) {
  return CreateObjectFromBody(body, objectName, hasPreamble, arvAccountSec);
}

// A plain TArvAccount as obj supplies only the common fields; sec- fields come only from another
// TArvSecAccount.
bool TArvSecAccount::AssignNonEmptyFieldsFrom(const TArvObject& obj) {
  if (!TArvAccountCommon::AssignNonEmptyFieldsFrom(obj)) return false;
  if (const auto* a = dynamic_cast<const TArvSecAccount*>(&obj)) {
    TakeNonEmpty(FSecLoginName, a->FSecLoginName);
    TakeNonEmpty(FSecServerAddress, a->FSecServerAddress);
  }
  return true;
}

void TArvSecAccount::GetSecureFieldsFrom(const TArvObject* obj) {
  TArvAccountCommon::GetSecureFieldsFrom(obj);
  if (const auto* a = dynamic_cast<const TArvSecAccount*>(obj)) {
    TakeNonEmpty(FSecLoginName, a->FSecLoginName);
    TakeNonEmpty(FSecServerAddress, a->FSecServerAddress);
  }
}

// Unlike TArvAccount, the login and server lines are emitted only when SecureFieldsUsed() is true,
// after the common password lines.
void TArvSecAccount::SaveToList(std::vector<std::u16string>* list) const {
  TArvAccountCommon::SaveToList(list);
  if (SecureFieldsUsed()) {
    list->push_back(u"sec-loginName = " + FSecLoginName);
    list->push_back(u"sec-serverAddress = " + FSecServerAddress);
  }
}

// Without SecureFieldsUsed() no attributes object is added, so the pattern, sec- fields and secret
// note are absent from the output, because the pattern is never written top-level for this kind.
TJsonValue TArvSecAccount::SaveTo(bool update, bool fileContent, TJsonMode mode) const {
  TJsonValue json = TArvAccountCommon::SaveTo(update, fileContent, mode);
  if (SecureFieldsUsed()) {
    TJsonValue& attributes = json.Add("attributes", TJsonValue::Object());
    AddString(attributes, "passwordPattern", PasswordPattern());
    AddString(attributes, "sec-serverAddress", FSecServerAddress);
    AddString(attributes, "sec-loginName", FSecLoginName);
    AddString(attributes, "sec-note", SecNote());
  }
  return json;
}

// Wipes the common part, including both passwords, then the two sec- fields.
void TArvSecAccount::WipeStrings() {
  TArvAccountCommon::WipeStrings();
  WipeString(FSecLoginName);
  WipeString(FSecServerAddress);
}

}  // namespace arcavel
