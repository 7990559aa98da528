// Building objects from JSON: the kind of a JSON object, and the search of a
// response body for the objects it carries.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "model/object.h"

namespace arcavel {

class TArvList;

// The kind named by a type/template string (ignoring case); raises
// "Unknown ARV object type/template ("...")" when none is.
TArvObjectType GetArvObjectClass(std::u16string_view typeName);
// Builds the object a JSON object describes ("template", else "type").
std::unique_ptr<TArvObject> CreateArvObject(const TJsonValue& json);
// Builds an object of a fixed kind.
std::unique_ptr<TArvObject> CreateArvObjectOfKind(TArvObjectType kind, const TJsonValue& json);

// Parses a response body and returns its first object (or null); a body
// that is not complete JSON raises and yields nothing. objectName
// names the pair to look for first; passwordClass is the kind a password
// answer builds (accounts and secret accounts only).
std::unique_ptr<TArvObject> CreateObjectFromBody(std::string_view body, std::u16string_view objectName,
                                                 bool hasPreamble,
                                                 std::optional<TArvObjectType> passwordClass = std::nullopt);
// The same parse, appending every object found to list (emptied first when clearList).
void AddObjects(TArvList& list, std::string_view body, std::u16string_view objectName, bool clearList,
                bool hasPreamble);
// The same search in a body already parsed into a tree.
void AddObjectsOfDocument(TArvList& list, const TJsonValue& root, std::u16string_view objectName, bool clearList);

}  // namespace arcavel
