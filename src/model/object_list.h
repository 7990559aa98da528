// Lists of server objects and the names under which the file manager shows
// them: kind suffixes, escaping, unique names, and the certificate test of
// uploads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/inner_path.h"
#include "common/integer_list.h"
#include "model/object.h"

namespace arcavel {

// The kind suffixes used in panel names (".account", ...), per kind.
extern const char16_t* const ArvFsExtensions[kArvObjectTypeCount];
// The suffix a kind's records carry in the names of the panel (".account"),
// empty for kinds listed by their bare names (boxes, files, certificates).
std::u16string_view ListedSuffix(TArvObjectType kind);
extern const char16_t* const CertificateFileExts[14];

// Which characters a host cannot take in a name. Windows: "\" and ":"; hosts
// on Linux also split names at "/" (and this system's paths use "\" inside).
// The host adapter says which applies.
enum class TFsNameStyle { Windows, Posix };

// A sorted, case-insensitive list of names, each with the id of its object;
// adding a name that is already there (in any case) is ignored. Names are
// collected first and sorted once, when the list is first searched or read
// by position, so a level of many thousand names is built in linear time.
// Whether a name is there is answered by a hash table of positions, without
// an upper-case copy of any name.
class TFsNameList {
 public:
  // False when an equal name (ignoring case) was present.
  bool Add(std::u16string name, std::int32_t id);
  // Whether an equal name (ignoring case) is in the list.
  bool Contains(std::u16string_view name) const { return Lookup(name) >= 0; }
  // True when found: index is its position; otherwise the insertion position.
  bool Find(std::u16string_view name, int& index) const;
  int IndexOf(std::u16string_view name) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  // Room for this many names, given at once.
  void Reserve(std::size_t names);
  const std::u16string& Name(int index) const;
  std::int32_t Id(int index) const;
  // The name of the object with this id, or nullptr.
  const std::u16string* NameOfId(std::int32_t id) const;
  // The entries as they are held, without sorting them first: in the order
  // they were added, or as the last sort left them. For a pass over every
  // entry that needs no order (it visits the objects as they lie in memory).
  const std::u16string& HeldName(int position) const { return FItems.at(static_cast<std::size_t>(position)).Name; }
  std::int32_t HeldId(int position) const { return FItems.at(static_cast<std::size_t>(position)).Id; }
  // Renames entries given by their held position, in the order of their
  // present names (as positions in the sorted list would give them); a
  // rename to a name another entry has by then is skipped. The list is
  // sorted once, when next read in order. Returns how many were made.
  int RenameAll(std::vector<std::pair<int, std::u16string>> renames);
  void Clear();

 private:
  struct TItem {
    std::u16string Name;
    std::int32_t Id;
    std::size_t Hash;  // of the name in upper case
  };
  void Sort() const;
  // The position of an equal name (ignoring case), or -1.
  int Lookup(std::u16string_view name) const;
  // The table's slot of a name with this hash: where it is, or the free
  // slot where it goes.
  std::size_t SlotOf(std::u16string_view name, std::size_t hash) const;
  // Enters the item at index into the table, growing it when needed.
  void Insert(int index) const;
  void Erase(int index) const;
  void Rehash(std::size_t atLeast) const;

  mutable std::vector<TItem> FItems;
  mutable bool FSorted = true;
  // Open addressing with linear probing: positions in FItems, -1 for free;
  // never more than half full. Rebuilt when the sort moves the items.
  mutable std::vector<std::int32_t> FSlots;
};

class TArvList {
 public:
  TArvList() = default;
  virtual ~TArvList() = default;
  TArvList(const TArvList&) = delete;
  TArvList& operator=(const TArvList&) = delete;
  TArvList(TArvList&&) = default;
  TArvList& operator=(TArvList&&) = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  TArvObject* At(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }
  void Add(std::unique_ptr<TArvObject> obj) { FItems.push_back(std::move(obj)); }
  void Delete(int index) { FItems.erase(FItems.begin() + index); }
  std::unique_ptr<TArvObject> Extract(int index);
  // Frees every object; the list is no longer sorted.
  void Clear();

  bool Sorted() const { return FSorted; }
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }
  int NumberOfMarked() const;
  std::int64_t Size() const;

  TArvObject* FindBy(std::int32_t id) const;
  // Binary search by name (ignoring case); only on a sorted list.
  bool Find(std::u16string_view name, int& index) const;
  void SortByName();
  // The first box or group whose name occurs inside name (ignoring case).
  bool FindSafeBox(std::u16string_view name, std::int32_t& id) const;
  bool FindSafeBox(std::int32_t id, std::u16string& name) const;
  // Plain display names: boxes with their parent and owner, no suffixes.
  void Populate(TFsNameList& list, TArvObjectSet whatObjects, bool allObjects) const;

 protected:
  std::vector<std::unique_ptr<TArvObject>> FItems;

 private:
  bool FSorted = false;
  TDuplicates FDuplicates = dupError;
};

// The name a new object (a box made, a file stored, a record copied or
// renamed) takes from the name the host gave: a "\" that travelled inside
// as its stand-in is a "\" again. Names are never unescaped otherwise.
std::u16string NewObjectName(std::u16string_view hostName, TFsNameStyle style);

// A panel name with a counter that tells it apart from an equal one:
// before the extension ("report (2).txt", "mail (2).account"), at the end of
// a box's name.
std::u16string Numbered(std::u16string_view name, int n, bool box);
inline constexpr int kMaxNameCounter = 9999;

class TArvFileSysList : public TArvList {
 public:
  using TArvList::Populate;
  // "\" becomes "//" and ":" becomes ";;" (Windows); with the Posix style
  // "\" and "/" become their stand-ins instead (":" as on Windows) and a
  // control character its picture. Escaping an escaped name changes nothing.
  static std::u16string EscapeFsStr(std::u16string_view name, TFsNameStyle style);
  // EscapeFsStr of name appended to out.
  static void AppendEscaped(std::u16string& out, std::u16string_view name, TFsNameStyle style);

  // The names of the panel: kind suffixes, owner and privacy of boxes; with
  // escape the objects are renamed to their escaped names first.
  void Populate(TFsNameList& list, TArvObjectSet whatObjects, bool escape, bool allObjects,
                TFsNameStyle style);
  // Both name lists of one level at once. An object is listed in both or in
  // neither, so a name in either list always means the same object; the
  // objects are renamed to their escaped names as Populate with escape does.
  void PopulateLevel(TFsNameList& displayNames, TFsNameList& fsNames, TArvObjectSet whatObjects,
                     bool allObjects, TFsNameStyle style);

 private:
  // The panel name of obj given what list already holds (empty: not listed).
  std::u16string PanelName(const TArvObject& obj, const TFsNameList& list, TArvObjectSet whatObjects,
                           bool allObjects, bool escape, TFsNameStyle style) const;
};

// The kind a suffix stands for (ignoring case); arvSafeBox when none.
TArvObjectType FsExtToArvObjectType(std::u16string_view ext);
// Whether an uploaded local file becomes a certificate record.
bool IsCertificateFile(std::u16string_view fileName);

}  // namespace arcavel
