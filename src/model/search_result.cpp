// Search-answer items (see search_result.h).
#include "model/search_result.h"

#include "common/text.h"

namespace arcavel {

TSearchResult::TSearchResult(std::int32_t id, std::u16string_view name, std::u16string_view description,
                             std::u16string_view type, std::int32_t ownerId, std::u16string_view templ,
                             std::u16string_view parent)
    : FId(id), FName(name), FDescription(description), FType(type), FOwnerId(ownerId), FTemplate(templ),
      FParent(parent) {
  // The first kind whose name matches wins. An empty type never matches, so it keeps the default
  // kind.
  for (int i = 0; i < kArvObjectTypeCount; ++i)
    if (!FType.empty() && SameText(FType, ArvObjectTypeNames[i])) {
      FArvObjType = static_cast<TArvObjectType>(i);
      break;
    }
}

std::unique_ptr<TSearchResult> TSearchResult::CreateObject(const TJsonValue& json) {
  std::int32_t id = 1;
  std::int32_t ownerId = -1;
  std::u16string name, type, templ, parent;
  json_read::Int32(json, "id", id);
  json_read::String(json, "name", name);
  json_read::String(json, "type", type);
  json_read::Int32(json, "ownerId", ownerId);
  json_read::String(json, "template", templ);
  json_read::String(json, "parent", parent);
  // The description is not read from the JSON, so every item built here has an empty one.
  return std::make_unique<TSearchResult>(id, name, u"", type, ownerId, templ, parent);
}

}  // namespace arcavel
