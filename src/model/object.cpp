// TArvObject and the shared JSON conventions (see object.h).
#include "model/object.h"

#include <cerrno>
#include <cstdlib>

#include "common/text.h"

namespace arcavel {

// Indexed by ObjType(): SaveTo writes the entry at that index as the "template" value, so the
// order of the entries must follow the object-type values.
const char16_t* const ArvObjectTypeNames[kArvObjectTypeCount] = {
    u"SAFEBOX", u"SAFEBOX_GROUP", u"account", u"account-sec", u"file",
    u"cert",    u"ccard",         u"station", u"",            u"external-file"};

// Indexed by TArvLauncher: StrToArvLauncher turns the position of a matching code into the
// launcher value, and ArvLauncherNames gives the display name at the same index.
const char16_t* const ArvLauncherCodes[kArvLauncherCount] = {
    u"NONE", u"REMOTE_DESKTOP", u"SSH", u"SFTP", u"SCP", u"TELNET", u"FTP", u"RASDIAL", u"WINBOX"};

const char16_t* const ArvLauncherNames[kArvLauncherCount] = {u"n/a",
                                                             u"Remote Desktop",
                                                             u"SSH",
                                                             u"SSH file transfer protocol",
                                                             u"Secure Copy Protocol",
                                                             u"Telnet",
                                                             u"FTP",
                                                             u"Rasdial (VPN)",
                                                             u"MikroTik Winbox"};

// Compares the code with each entry in order using SameText. A code that matches none of them, the
// empty code included, gives arvLauncherNone.
TArvLauncher StrToArvLauncher(std::u16string_view code) {
  for (int i = 0; i < kArvLauncherCount; ++i)
    if (SameText(code, ArvLauncherCodes[i])) return static_cast<TArvLauncher>(i);
  return arvLauncherNone;
}

namespace json_read {

// A missing key returns false and leaves text as it was. A present key of any kind gives its
// Text(): "null" for null and "" for an object or array.
bool Text(const TJsonValue& json, std::string_view key, TSecureString& text) {
  const TJsonValue* v = json.Find(key);
  if (v == nullptr) return false;
  text = v->Text();
  return true;
}

bool String(const TJsonValue& json, std::string_view key, std::u16string& field) {
  const TJsonValue* v = json.Find(key);
  if (v == nullptr) return false;
  // The old contents are zeroed before the new text replaces them.
  WipeString(field);
  // Read where it lies: null, objects and arrays hold no text and give "".
  field = TArvObject::JSToStr(v->Raw());
  return true;
}

// Accepts one optional sign followed by decimal digits only, at most 24 characters in all. "",
// "+", "1.5" and " 7" give nothing. strtoll reports values outside the 64-bit range with ERANGE,
// so "9223372036854775808" gives nothing too.
std::optional<std::int64_t> ParseInt64(const TSecureString& text) {
  if (text.empty() || text.size() > 24) return std::nullopt;
  std::size_t i = 0;
  if (text[0] == '-' || text[0] == '+') i = 1;
  if (i == text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  // strtoll sets errno only on failure, so it is cleared first to tell a stale error from this
  // call's.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return v;
}

// A missing key leaves field unchanged. A present value that is not an integer or lies outside the
// 32-bit range sets 0, so "3000000000" and "abc" both give 0.
void Int32(const TJsonValue& json, std::string_view key, std::int32_t& field) {
  TSecureString text;
  if (!Text(json, key, text)) return;
  const auto v = ParseInt64(text);
  field = (v && *v >= INT32_MIN && *v <= INT32_MAX) ? static_cast<std::int32_t>(*v) : 0;
}

// A missing key leaves field unchanged. Otherwise "true"/"false" are matched with SameText, then
// an integer counts as true when nonzero ("2" true, "0" false), and anything else gives false.
void Boolean(const TJsonValue& json, std::string_view key, bool& field) {
  TSecureString text;
  if (!Text(json, key, text)) return;
  const std::u16string t = Utf8ToUtf16(std::string_view(text.data(), text.size()));
  if (SameText(t, u"true")) field = true;
  else if (SameText(t, u"false")) field = false;
  else if (const auto v = ParseInt64(text)) field = *v != 0;
  else field = false;
}

const TJsonValue* Attributes(const TJsonValue& json) {
  const TJsonValue* a = json.Find("attributes");
  return (a != nullptr && a->IsObject()) ? a : nullptr;
}

}  // namespace json_read

// On a measuring object the pair is only counted from the UTF-16 text and not kept.
void AddString(TJsonValue& json, std::string_view key, std::u16string_view value) {
  if (json.Measuring()) return json.AddMeasuredString(key, value);
  json.Add(key, TJsonValue::String(value));
}

// Each CR directly before an LF is left out of the written text, and measuring counts it the same
// way with crLf false. Text with no CR is added without a copy, and the converted copy is zeroed
// once it has been added.
void AddConverted(TJsonValue& json, std::string_view key, std::u16string_view value) {
  if (json.Measuring()) return json.AddMeasuredString(key, value, false);
  if (value.find(u'\r') == std::u16string_view::npos) return AddString(json, key, value);
  std::u16string converted = TArvObject::TextToJS(value);
  AddString(json, key, converted);
  WipeString(converted);
}

TArvObject::TArvObject(std::u16string_view name) : FName(name) {}

// Keys that are absent keep the members' defaults. "modified" is read as Unix milliseconds, and
// text that does not parse counts as 0.
TArvObject::TArvObject(const TJsonValue& json) {
  json_read::Int32(json, "id", FId);
  json_read::String(json, "name", FName);
  TSecureString modified;
  if (json_read::Text(json, "modified", modified)) {
    const std::int64_t ms = json_read::ParseInt64(modified).value_or(0);
    FModifiedUTC = UnixMsToDateTimeRounded(ms);
    FModified = UtcToLocal(FModifiedUTC);
  }
}

TArvObject::~TArvObject() { DetachObject(); }

// Only an object of the same type is taken. Mark and both modification times are copied whatever
// their values.
bool TArvObject::AssignNonEmptyFieldsFrom(const TArvObject& obj) {
  if (obj.ObjType() != ObjType()) return false;
  FMark = obj.FMark;
  FModified = obj.FModified;
  FModifiedUTC = obj.FModifiedUTC;
  return true;
}

// The id is taken only when positive and the name only when nonempty, so the other object's empty
// fields never overwrite these.
void TArvObject::GetSecureFieldsFrom(const TArvObject* obj) {
  if (obj == nullptr) throw EArvObjectError("Obj = nil");
  FSecureFieldsUsed = true;
  if (obj->FId > 0) FId = obj->FId;
  if (!obj->FName.empty()) FName = obj->FName;
}

void TArvObject::SaveToList(std::vector<std::u16string>* list) const {
  if (list == nullptr) throw EArvObjectError("List = nil");
  list->clear();
  list->push_back(u"id= " + IntToStr(FId));
  list->push_back(u"name = " + FName);
}

// Pairs are added in the order id, template, name. Safe boxes and safe-box groups carry no
// template.
TJsonValue TArvObject::SaveTo(bool, bool, TJsonMode mode) const {
  TJsonValue json = mode == TJsonMode::Measure ? TJsonValue::Measured() : TJsonValue::Object();
  json.Add("id", TJsonValue::Number(FId));
  if (ObjType() != arvSafeBox && ObjType() != arvSafeBoxGroup)
    AddString(json, "template", ArvObjectTypeNames[ObjType()]);
  AddString(json, "name", FName);
  return json;
}

void TArvObject::WipeStrings() {}

// Counted through a measuring tree, so no JSON text is written. Size below writes the text with
// update true instead.
std::int64_t TArvObject::ListedLength() const {
  const TJsonValue measured = SaveTo(/*update=*/false, /*fileContent=*/false, TJsonMode::Measure);
  return static_cast<std::int64_t>(measured.CompactLength16());
}

std::int64_t TArvObject::Size() const {
  const TSecureString text = SaveTo(/*update=*/true, /*fileContent=*/false).ToCompactText();
  return static_cast<std::int64_t>(Utf8ToUtf16(std::string_view(text.data(), text.size())).size());
}

// Detaching first deletes an object held with ownership before the new pointer replaces it.
void TArvObject::AttachObject(TObject* obj, bool ownedObject) {
  DetachObject();
  FAttachedObject = obj;
  FOwnedObject = ownedObject;
}

// Only an owned object is deleted and cleared; a pointer held without ownership stays set.
void TArvObject::DetachObject() {
  if (FOwnedObject) {
    delete FAttachedObject;
    FAttachedObject = nullptr;
    FOwnedObject = false;
  }
}

std::u16string TArvObject::JSToStr(const TSecureString& text) {
  const std::string_view utf8(text.data(), text.size());
  if (utf8 == "null") return {};
  // Each LF without a CR before it gains one. The field is decoded once into
  // a string with room for a CR per LF byte, and the CRs are put in where it
  // lies: no second copy of a secret is made or left behind.
  std::size_t lfs = 0;
  for (char c : utf8) lfs += c == '\n';
  std::u16string out = Utf8ToUtf16(utf8, lfs);
  std::size_t extra = 0;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] == u'\n' && (i == 0 || out[i - 1] != u'\r')) ++extra;
  if (extra == 0) return out;
  // Copied back to front, so out[from - 1] is still the original unit when it is checked (to never
  // falls below from). For "a\nb", extra is 1 and the result is "a\r\nb".
  std::size_t from = out.size();
  std::size_t to = from + extra;
  out.resize(to);  // within the room reserved: no reallocation
  while (from > 0) {
    const char16_t c = out[--from];
    out[--to] = c;
    if (c == u'\n' && (from == 0 || out[from - 1] != u'\r')) out[--to] = u'\r';
  }
  return out;
}

// Only a CR directly before an LF is dropped; a lone CR is kept, so "a\r\r\nb" becomes "a\r\nb".
std::u16string TArvObject::TextToJS(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace arcavel
