// Safe boxes and groups (see safe_box.h).
#include "model/safe_box.h"

#include "common/text.h"

namespace arcavel {

// The "watched" key fills FWatchedChanges. Values read here never set the modified flags.
TArvSafeBox::TArvSafeBox(const TJsonValue& json) : TArvObject(json) {
  json_read::String(json, "passwordPattern", FPasswordPattern);
  json_read::Boolean(json, "privateBox", FPrivateBox);
  json_read::Int32(json, "parentId", FParentId);
  json_read::String(json, "ownerName", FOwnerName);
  json_read::String(json, "boxACL", FBoxACL);
  json_read::Boolean(json, "watched", FWatchedChanges);
  json_read::Boolean(json, "watchedAccesses", FWatchedAccesses);
}

// A new box has an empty owner and ACL, so all three permission tests answer false.
TArvSafeBox::TArvSafeBox(std::u16string_view name, std::u16string_view passwordPattern, bool privateBox,
                         std::int32_t parentId)
    : TArvObject(name), FPasswordPattern(passwordPattern), FPrivateBox(privateBox), FParentId(parentId) {}

TArvSafeBox::~TArvSafeBox() { WipeString(FPasswordPattern); }

void TArvSafeBox::SaveToList(std::vector<std::u16string>* list) const {
  TArvObject::SaveToList(list);
  list->push_back(u"passwordPattern = " + FPasswordPattern);
  // The flag is written as "True" or "False".
  list->push_back(std::u16string(u"privateBox = ") + (FPrivateBox ? u"True" : u"False"));
  list->push_back(u"parentId = " + IntToStr(FParentId));
}

TJsonValue TArvSafeBox::SaveTo(bool update, bool fileContent, TJsonMode mode) const {
  TJsonValue json = TArvObject::SaveTo(update, fileContent, mode);
  AddString(json, "passwordPattern", FPasswordPattern);
  json.Add("privateBox", TJsonValue::Bool(FPrivateBox));
  json.Add("parentId", TJsonValue::Number(FParentId));
  // The type name comes from ObjType, so a group saves its own kind through this same code.
  AddString(json, "type", ArvObjectTypeNames[ObjType()]);
  return json;
}

void TArvSafeBox::WipeStrings() {
  TArvObject::WipeStrings();
  WipeString(FPasswordPattern);
}

void TArvSafeBox::SetWatchedChanges(bool value) {
  FWatchedChanges = value;
  // Each setter marks its flag, so a caller can tell which watch setting the user changed.
  FWatchedChangesModified = true;
}

void TArvSafeBox::SetWatchedAccesses(bool value) {
  FWatchedAccesses = value;
  FWatchedAccessesModified = true;
}

// Only the modified flags are reset, and the watch values keep their state. Kinds not listed stay
// marked.
void TArvSafeBox::ClearWatched(std::initializer_list<TWatchedType> types) {
  for (auto t : types) {
    if (t == wtChanges) FWatchedChangesModified = false;
    if (t == wtAccesses) FWatchedAccessesModified = false;
  }
}

}  // namespace arcavel
