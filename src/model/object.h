// TArvObject: the root of every server object (safe boxes, records, stations,
// configurations), the kind enumeration with its tables, the connection
// types, and the JSON conventions all kinds share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/integer_list.h"
#include "common/secure.h"
#include "model/json.h"

namespace arcavel {

enum TArvObjectType : std::uint8_t {
  arvSafeBox,
  arvSafeBoxGroup,
  arvAccount,
  arvAccountSec,
  arvFile,
  arvCertificate,
  arvCreditCard,
  arvStation,
  arvConfiguration,
  arvExternalFile
};
inline constexpr int kArvObjectTypeCount = 10;

// The "type"/"template" string of each kind.
extern const char16_t* const ArvObjectTypeNames[kArvObjectTypeCount];

// A set of kinds (16 bits wide).
class TArvObjectSet {
 public:
  constexpr TArvObjectSet() = default;
  constexpr TArvObjectSet(std::initializer_list<TArvObjectType> kinds) {
    for (auto k : kinds) FBits = static_cast<std::uint16_t>(FBits | (1u << k));
  }
  constexpr bool Contains(TArvObjectType kind) const { return (FBits >> kind) & 1u; }
  constexpr std::uint16_t Bits() const { return FBits; }

 private:
  std::uint16_t FBits = 0;
};

enum TArvLauncher : std::uint8_t {
  arvLauncherNone,
  arvRemoteDesktop,
  arvSSH,
  arvSSHFile,
  arvSecureProt,
  arvTelnet,
  arvFTP,
  arvRasdial,
  arvMikrotikWinbox
};
inline constexpr int kArvLauncherCount = 9;
extern const char16_t* const ArvLauncherCodes[kArvLauncherCount];
extern const char16_t* const ArvLauncherNames[kArvLauncherCount];
// The connection type of a code, ignoring case; arvLauncherNone when unknown.
TArvLauncher StrToArvLauncher(std::u16string_view code);

// An error of the record model; the client turns it into its error state.
class EArvObjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TArvObject : public TObject {
 public:
  explicit TArvObject(std::u16string_view name);
  explicit TArvObject(const TJsonValue& json);
  ~TArvObject() override;
  TArvObject(const TArvObject&) = delete;
  TArvObject& operator=(const TArvObject&) = delete;

  virtual TArvObjectType ObjType() const = 0;

  bool Mark() const { return FMark; }
  void SetMark(bool value) { FMark = value; }
  std::int32_t Id() const { return FId; }
  void SetId(std::int32_t id) { FId = id; }
  TDateTime Modified() const { return FModified; }
  void SetModified(TDateTime value) { FModified = value; }
  TDateTime ModifiedUTC() const { return FModifiedUTC; }
  void SetModifiedUTC(TDateTime value) { FModifiedUTC = value; }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string_view name) { FName = name; }
  bool SecureFieldsUsed() const { return FSecureFieldsUsed; }
  TObject* AttachedObject() const { return FAttachedObject; }

  // Copies another copy of this object's non-empty fields (same kind only).
  virtual bool AssignNonEmptyFieldsFrom(const TArvObject& obj);
  // Merges the fields of a fetched copy that holds the secrets.
  virtual void GetSecureFieldsFrom(const TArvObject* obj);
  // "key = value" lines.
  virtual void SaveToList(std::vector<std::u16string>* list) const;
  // A new JSON object: for an update request when update, with the content of
  // file records when fileContent.
  virtual TJsonValue SaveTo(bool update, bool fileContent, TJsonMode mode = TJsonMode::Build) const;
  // Overwrites the secret fields in memory.
  virtual void WipeStrings();

  TJsonValue JSONObj() const { return SaveTo(/*update=*/false, /*fileContent=*/false); }
  // The length of JSONStr in UTF-16 units (each byte that starts a
  // character one, a four-byte sequence two), counted without writing it:
  // the size a listing shows for a record that is not a file.
  std::int64_t ListedLength() const;
  TSecureString JSONStr() const { return SaveTo(/*update=*/false, /*fileContent=*/false).ToCompactText(); }
  // Length in UTF-16 units of the compact JSON text of an update.
  std::int64_t Size() const;

  void AttachObject(TObject* obj, bool ownedObject);
  void DetachObject();

  // JSON text to a field: "null" is empty; each LF that is not already
  // preceded by a CR becomes CR LF.
  static std::u16string JSToStr(const TSecureString& text);
  // A field to JSON text: CR LF becomes LF.
  static std::u16string TextToJS(std::u16string_view text);

 protected:
  void SetSecureFieldsUsed(bool value) { FSecureFieldsUsed = value; }

 private:
  bool FMark = false;
  std::int32_t FId = 0;
  TDateTime FModified = 0;
  TDateTime FModifiedUTC = 0;
  TObject* FAttachedObject = nullptr;
  bool FOwnedObject = false;
  std::u16string FName;
  bool FSecureFieldsUsed = false;
};

// Reading values of a JSON object the way every kind does.
namespace json_read {
// The key's value as text (see TJsonValue::Text); false when the key is absent.
bool Text(const TJsonValue& json, std::string_view key, TSecureString& text);
// String field: JSToStr of the text; unchanged when absent. True when present.
bool String(const TJsonValue& json, std::string_view key, std::u16string& field);
// Integer field: 0 when not an integer; unchanged when absent.
void Int32(const TJsonValue& json, std::string_view key, std::int32_t& field);
// Boolean field: "true"/"false" in any case, or a number (non-zero true).
void Boolean(const TJsonValue& json, std::string_view key, bool& field);
// 64-bit integer of a text, nullopt when it is not one.
std::optional<std::int64_t> ParseInt64(const TSecureString& text);
// The "attributes" object, or null when it is absent or not an object.
const TJsonValue* Attributes(const TJsonValue& json);
}  // namespace json_read

// Adds a pair with a field's text to an object being written: as stored, or
// converted (CR LF to LF).
void AddString(TJsonValue& json, std::string_view key, std::u16string_view value);
void AddConverted(TJsonValue& json, std::string_view key, std::u16string_view value);

}  // namespace arcavel
