// TArvRecord (see record.h).
#include "model/record.h"

#include "common/text.h"

namespace arcavel {
namespace {

// "tags": an array of strings becomes one text of quoted tags joined with
// ", " (inner quotes doubled); a string is taken as it is. Null, and null
// elements, count as absent so that one odd record cannot fail a listing.
void ReadTags(const TJsonValue& json, std::u16string& tags) {
  // A "tags" key that is missing or null leaves tags with whatever value it already had.
  const TJsonValue* v = json.Find("tags");
  if (v == nullptr || v->IsNull()) return;
  if (v->IsString()) {
    // A plain string is kept exactly as sent, with no quoting, so it can differ in form from a
    // text built out of an array.
    tags = Utf8ToUtf16(std::string_view(v->Raw().data(), v->Raw().size()));
    return;
  }
  // Numbers, booleans and objects throw, so the whole record fails to load.
  if (!v->IsArray()) throw EArvObjectError("JSON tag mismatch");
  std::u16string out;
  bool first = true;
  for (std::size_t i = 0; i < v->Size(); ++i) {
    const TJsonValue& e = v->At(i);
    if (e.IsNull()) continue;
    if (!e.IsString()) throw EArvObjectError("JSON tag mismatch");
    std::u16string tag = Utf8ToUtf16(std::string_view(e.Raw().data(), e.Raw().size()));
    // The separator goes only between tags that were kept, so a skipped null leaves no empty item:
    // ["x", null, "y"] gives "x", "y" with each tag in quotes.
    if (!first) out += u", ";
    first = false;
    out.push_back(u'"');
    for (char16_t c : tag) {
      out.push_back(c);
      // Inner quotes are doubled, so the tag a"b becomes "a""b" in the joined text.
      if (c == u'"') out.push_back(u'"');
    }
    out.push_back(u'"');
  }
  // The result is stored only after the whole array has passed, so a throw part way through leaves
  // tags unchanged. An empty array, or one holding only nulls, replaces tags with an empty text.
  tags = out;
}

}  // namespace

// The base class reads the fields every object shares. This class adds the record fields from the
// top level of the JSON.
TArvRecord::TArvRecord(const TJsonValue& json) : TArvObject(json) {
  json_read::String(json, "description", FDescription);
  ReadTags(json, FTags);
  std::u16string launcher;
  // The launcher is converted only when its key was read, so a record without one keeps
  // arvLauncherNone.
  if (json_read::String(json, "launcher", launcher)) FLauncher = StrToArvLauncher(launcher);
  json_read::String(json, "note", FNote);
  json_read::String(json, "site", FSite);
  // The secret note sits in the attributes object, not at the top level, and Attributes may give
  // none.
  ReadSecure(json_read::Attributes(json), "sec-note", FSecNote);
}

TArvRecord::TArvRecord(std::u16string_view name, std::u16string_view description, std::u16string_view tags,
                       std::u16string_view note)
    : TArvObject(name), FDescription(description), FTags(tags), FNote(note) {}

// The secret note is wiped before its memory is released.
TArvRecord::~TArvRecord() { WipeString(FSecNote); }

void TArvRecord::ReadSecure(const TJsonValue* attributes, std::string_view key, std::u16string& field) {
  // A null attributes object reads nothing and leaves the secure flag as it was.
  if (attributes != nullptr && json_read::String(*attributes, key, field)) MarkSecure();
}

void TArvRecord::TakeNonEmpty(std::u16string& field, const std::u16string& value) {
  if (!value.empty()) {
    // The old text is wiped before it is overwritten. An empty value keeps the field, so merging
    // never blanks a field that holds text.
    WipeString(field);
    field = value;
  }
}

void TArvRecord::SetSecNote(std::u16string_view v) {
  // The previous secret is wiped before the new text takes its place.
  WipeString(FSecNote);
  FSecNote = v;
}

bool TArvRecord::WritesLauncher() const {
  // The launcher is written only for the two account kinds, and only when one is set.
  return FLauncher != arvLauncherNone && (ObjType() == arvAccount || ObjType() == arvAccountSec);
}

bool TArvRecord::WritesSecNote() const {
  const TArvObjectType t = ObjType();
  // The secret note goes out only once secure fields are marked used, either by reading one or
  // through MarkSecure.
  return SecureFieldsUsed() && (t == arvAccountSec || t == arvFile || t == arvCertificate || t == arvCreditCard);
}

bool TArvRecord::AssignNonEmptyFieldsFrom(const TArvObject& obj) {
  // When the base refuses the source, the record fields are left as they are.
  if (!TArvObject::AssignNonEmptyFieldsFrom(obj)) return false;
  // A source that is not a record gives only the base fields. Site and launcher are never copied
  // here.
  if (const auto* r = dynamic_cast<const TArvRecord*>(&obj)) {
    TakeNonEmpty(FDescription, r->FDescription);
    TakeNonEmpty(FTags, r->FTags);
    TakeNonEmpty(FNote, r->FNote);
    TakeNonEmpty(FSecNote, r->FSecNote);
  }
  return true;
}

void TArvRecord::GetSecureFieldsFrom(const TArvObject* obj) {
  TArvObject::GetSecureFieldsFrom(obj);
  // A null obj makes dynamic_cast yield null, so only the base call runs.
  if (const auto* r = dynamic_cast<const TArvRecord*>(obj)) {
    TakeNonEmpty(FDescription, r->FDescription);
    TakeNonEmpty(FTags, r->FTags);
    TakeNonEmpty(FNote, r->FNote);
    TakeNonEmpty(FSecNote, r->FSecNote);
  }
}

void TArvRecord::SaveToList(std::vector<std::u16string>* list) const {
  TArvObject::SaveToList(list);
  // Each field is listed as a "key = value" line, even when it is empty.
  list->push_back(u"description = " + FDescription);
  list->push_back(u"tags = " + FTags);
  list->push_back(u"note = " + FNote);
  list->push_back(u"site = " + FSite);
  if (WritesLauncher()) list->push_back(std::u16string(u"launcher = ") + ArvLauncherCodes[FLauncher]);
  // This line list leaves out arvCertificate, which the JSON form in WritesSecNote includes.
  if (SecureFieldsUsed() && (ObjType() == arvAccountSec || ObjType() == arvFile || ObjType() == arvCreditCard))
    list->push_back(u"sec-note = " + FSecNote);
}

TJsonValue TArvRecord::SaveTo(bool update, bool fileContent, TJsonMode mode) const {
  TJsonValue json = TArvObject::SaveTo(update, fileContent, mode);
  AddString(json, "description", FDescription);
  AddString(json, "tags", FTags);
  AddConverted(json, "note", FNote);
  AddConverted(json, "site", FSite);
  if (WritesLauncher()) AddString(json, "launcher", ArvLauncherCodes[FLauncher]);
  if (WritesSecNote()) AddConverted(json, "sec-note", FSecNote);
  return json;
}

void TArvRecord::WipeStrings() {
  TArvObject::WipeStrings();
  // Clearing the flag makes later saves leave out sec-note until a secure field is read or marked
  // again.
  SetSecureFieldsUsed(false);
  WipeString(FSecNote);
}

}  // namespace arcavel
