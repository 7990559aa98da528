// Building objects from JSON and response bodies (see object_factory.h).
#include "model/object_factory.h"

#include <exception>
#include <vector>

#include "common/text.h"
#include "model/account.h"
#include "model/admin_objects.h"
#include "model/credit_card.h"
#include "model/file_record.h"
#include "model/object_list.h"
#include "model/safe_box.h"

namespace arcavel {
namespace {

enum class TShape { Array, Object, StringOrNull };
enum class TRule { Array, Single, Password };

struct TNamedPair {
  const char* Name;
  TShape Shape;
  TRule Rule;
  std::optional<TArvObjectType> FixedKind;
};

constexpr TNamedPair kNamedPairs[] = {
    {"safeboxes", TShape::Array, TRule::Array, std::nullopt},
    {"safebox", TShape::Object, TRule::Single, std::nullopt},
    {"records", TShape::Array, TRule::Array, std::nullopt},
    {"record", TShape::Object, TRule::Single, std::nullopt},
    {"stations", TShape::Array, TRule::Array, arvStation},
    {"configs", TShape::Array, TRule::Array, arvConfiguration},
    {"password", TShape::StringOrNull, TRule::Password, std::nullopt},
};

bool HasShape(const TJsonValue& v, TShape shape) {
  switch (shape) {
    case TShape::Array: return v.IsArray();
    case TShape::Object: return v.IsObject();
    case TShape::StringOrNull: return v.IsString() || v.IsNull();
  }
  return false;
}

struct THit {
  const TJsonValue* Value = nullptr;
  TRule Rule = TRule::Single;
  std::optional<TArvObjectType> FixedKind;
};

THit FindPair(const TJsonValue& root, std::u16string_view objectName) {
  // Named search first.
  if (!objectName.empty()) {
    const TJsonValue* named = nullptr;
    for (std::size_t i = 0; i < root.Size() && named == nullptr; ++i)
      if (SameText(Utf8ToUtf16(std::string_view(root.KeyAt(i).data(), root.KeyAt(i).size())), objectName))
        named = &root.At(i);
    if (named != nullptr)
      for (const auto& p : kNamedPairs)
        if (SameText(objectName, u16(p.Name)) && HasShape(*named, p.Shape)) return {named, p.Rule, p.FixedKind};
  }
  // Generic search, in order; "defaults" stands in for "record" when there is no "record" pair at all.
  for (const auto& p : kNamedPairs) {
    const TJsonValue* v = root.Find(p.Name);
    if (std::string_view(p.Name) == "record" && v == nullptr) v = root.Find("defaults");
    if (v != nullptr && HasShape(*v, p.Shape)) return {v, p.Rule, p.FixedKind};
  }
  return {};
}

std::unique_ptr<TArvObject> BuildPasswordAnswer(const TJsonValue& value, std::optional<TArvObjectType> cls) {
  if (cls != arvAccount && cls != arvAccountSec) return nullptr;
  std::u16string password = TArvObject::JSToStr(value.Text());
  std::unique_ptr<TArvObject> obj;
  if (cls == arvAccount) obj = std::make_unique<TArvAccount>(password);
  else obj = std::make_unique<TArvSecAccount>(password);
  WipeString(password);
  return obj;
}

std::unique_ptr<TArvObject> Build(const TJsonValue& json, std::optional<TArvObjectType> fixedKind) {
  return fixedKind ? CreateArvObjectOfKind(*fixedKind, json) : CreateArvObject(json);
}

// The objects built from the elements of one array of the root object while
// the body was read.
struct TStreamedPair {
  std::vector<std::unique_ptr<TArvObject>> Objects;
  std::exception_ptr Failure;  // what stopped the building, raised if the pair is the one used
};

// The objects of a parsed body: the first one when list is null, otherwise
// every one appended to list. streamed holds, by pair, the objects already
// built from the root's arrays; null when the tree holds their elements.
std::unique_ptr<TArvObject> ObjectsOf(const TJsonValue& root, std::u16string_view objectName,
                                      std::optional<TArvObjectType> passwordClass, TArvList* list, bool clearList,
                                      std::vector<TStreamedPair>* streamed) {
  const THit hit = root.IsObject() ? FindPair(root, objectName) : THit{};
  if (hit.Value == nullptr) throw EArvObjectError("ARV object not found");
  if (hit.Rule == TRule::Password) return BuildPasswordAnswer(*hit.Value, passwordClass);
  if (list != nullptr && clearList) list->Clear();
  if (hit.Rule == TRule::Single) {
    auto obj = Build(*hit.Value, hit.FixedKind);
    if (list == nullptr) return obj;
    list->Add(std::move(obj));
    return nullptr;
  }
  if (streamed != nullptr && list != nullptr) {
    for (std::size_t i = 0; i < root.Size() && i < streamed->size(); ++i) {
      if (&root.At(i) != hit.Value) continue;
      TStreamedPair& pair = (*streamed)[i];
      for (auto& obj : pair.Objects) list->Add(std::move(obj));
      if (pair.Failure) std::rethrow_exception(pair.Failure);
    }
    return nullptr;
  }
  for (std::size_t i = 0; i < hit.Value->Size(); ++i) {
    const TJsonValue& element = hit.Value->At(i);
    if (!element.IsObject()) continue;
    auto obj = Build(element, hit.FixedKind);
    if (list == nullptr) return obj;
    list->Add(std::move(obj));
  }
  return nullptr;
}

// An answer that is not whole JSON (cut off, or broken somewhere) is never
// taken for what it would have said: nothing of it is used.
[[noreturn]] void NotWholeJson(std::string_view body) {
  throw EArvObjectError("The server's answer is not complete JSON (" + std::to_string(body.size()) +
                        " bytes that break off or go wrong before its end); nothing of it was used");
}

// Whether the array of a root pair named key can be the one FindPair
// chooses, and the kind it then builds.
bool ListCandidate(std::string_view key, std::u16string_view objectName, std::optional<TArvObjectType>& fixedKind) {
  if (!objectName.empty() && SameText(Utf8ToUtf16(key), objectName))
    for (const auto& p : kNamedPairs)
      if (SameText(objectName, u16(p.Name)) && p.Shape == TShape::Array) {
        fixedKind = p.FixedKind;
        return true;
      }
  for (const auto& p : kNamedPairs)
    if (key == p.Name && p.Shape == TShape::Array) {
      fixedKind = p.FixedKind;
      return true;
    }
  return false;
}

}  // namespace

TArvObjectType GetArvObjectClass(std::u16string_view typeName) {
  for (int i = 0; i < kArvObjectTypeCount; ++i)
    if (SameText(typeName, ArvObjectTypeNames[i])) return static_cast<TArvObjectType>(i);
  throw EArvObjectError("Unknown ARV object type/template (\"" + Utf16ToUtf8(typeName) + "\")");
}

std::unique_ptr<TArvObject> CreateArvObjectOfKind(TArvObjectType kind, const TJsonValue& json) {
  switch (kind) {
    case arvSafeBox: return std::make_unique<TArvSafeBox>(json);
    case arvSafeBoxGroup: return std::make_unique<TArvSafeBoxGroup>(json);
    case arvAccount: return std::make_unique<TArvAccount>(json);
    case arvAccountSec: return std::make_unique<TArvSecAccount>(json);
    case arvFile: return std::make_unique<TArvFile>(json);
    case arvCertificate: return std::make_unique<TArvCertificate>(json);
    case arvCreditCard: return std::make_unique<TArvCreditCard>(json);
    case arvStation: return std::make_unique<TArvStation>(json);
    case arvConfiguration: return std::make_unique<TArvConfiguration>(json);
    case arvExternalFile: return std::make_unique<TArvExternalFile>(json);
  }
  throw EArvObjectError("Unknown ARV object kind");
}

std::unique_ptr<TArvObject> CreateArvObject(const TJsonValue& json) {
  std::u16string kind;
  if (json.Has("template")) kind = TArvObject::JSToStr(json.Find("template")->Text());
  if (kind.empty()) {
    if (!json.Has("type")) throw EArvObjectError("ARV object template/type field not found");
    kind = TArvObject::JSToStr(json.Find("type")->Text());
  }
  if (kind.empty()) throw EArvObjectError("ARV object type/template is empty");
  return CreateArvObjectOfKind(GetArvObjectClass(kind), json);
}

std::unique_ptr<TArvObject> CreateObjectFromBody(std::string_view body, std::u16string_view objectName, bool,
                                                 std::optional<TArvObjectType> passwordClass) {
  bool complete = false;
  const TJsonValue root = TJsonValue::Parse(body, &complete);
  if (!complete) NotWholeJson(body);
  return ObjectsOf(root, objectName, passwordClass, nullptr, false, nullptr);
}

void AddObjects(TArvList& list, std::string_view body, std::u16string_view objectName, bool clearList, bool) {
  // Each record is built as soon as it is read and its JSON dropped: a list
  // of many thousand records never exists as a whole tree.
  std::vector<TStreamedPair> streamed;
  const auto onElement = [&](std::size_t pair, std::string_view key, const TJsonValue& element) {
    if (streamed.size() <= pair) streamed.resize(pair + 1);
    TStreamedPair& p = streamed[pair];
    std::optional<TArvObjectType> fixedKind;
    if (p.Failure || !element.IsObject() || !ListCandidate(key, objectName, fixedKind)) return;
    try {
      p.Objects.push_back(Build(element, fixedKind));
    } catch (...) {
      p.Failure = std::current_exception();
    }
  };
  bool complete = false;
  const TJsonValue root = TJsonValue::ParseStreamed(body, onElement, &complete);
  if (!complete) NotWholeJson(body);
  ObjectsOf(root, objectName, std::nullopt, &list, clearList, &streamed);
}

void AddObjectsOfDocument(TArvList& list, const TJsonValue& root, std::u16string_view objectName, bool clearList) {
  ObjectsOf(root, objectName, std::nullopt, &list, clearList, nullptr);
}

}  // namespace arcavel
