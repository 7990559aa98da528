// The items of a search answer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/object.h"

namespace arcavel {

class TSearchResult {
 public:
  TSearchResult(std::int32_t id, std::u16string_view name, std::u16string_view description,
                std::u16string_view type, std::int32_t ownerId, std::u16string_view templ, std::u16string_view parent);
  // "id" (1 when missing), "name", "type", "ownerId" (-1 when missing),
  // "template", "parent"; numbers that are not integers read as 0.
  static std::unique_ptr<TSearchResult> CreateObject(const TJsonValue& json);

  std::int32_t Id() const { return FId; }
  const std::u16string& Name() const { return FName; }
  const std::u16string& Description() const { return FDescription; }
  const std::u16string& ObjTypeStr() const { return FType; }
  std::int32_t OwnerId() const { return FOwnerId; }
  const std::u16string& Template() const { return FTemplate; }
  const std::u16string& SafeBox() const { return FParent; }
  // The kind whose type string equals ObjTypeStr (ignoring case); arvConfiguration when none.
  TArvObjectType ObjType() const { return FArvObjType; }

 private:
  std::int32_t FId;
  std::u16string FName, FDescription, FType;
  std::int32_t FOwnerId;
  std::u16string FTemplate, FParent;
  TArvObjectType FArvObjType = arvConfiguration;
};

class TSearchResultList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  void Add(std::unique_ptr<TSearchResult> item) { FItems.push_back(std::move(item)); }
  TSearchResult* GetResultItem(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TSearchResult>> FItems;
};

}  // namespace arcavel
