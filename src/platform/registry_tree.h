// An in-memory registry hive and its ".reg" text form (UTF-8). Shared by the
// file-backed registry and the in-memory test registry, so both behave alike:
// key names compare ignoring case, subkeys enumerate in name order, values keep
// their order, and values of types the plugin does not use survive a rewrite.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/registry.h"

namespace arcavel {

// Comment: a comment line of the file, kept in its place among the values
// (just above the value that follows it).
enum class TRegValueType { String, Dword, Raw, Comment };

struct TRegValue {
  std::u16string Name;
  TRegValueType Type = TRegValueType::String;
  std::u16string Text;     // String and Raw (Raw: the text after "=", as found); Comment: the line
  std::uint32_t Dword = 0;  // Dword
};

// Key paths deeper than this are not read from a file (counted as bad lines):
// the plugin's own keys are five levels deep.
inline constexpr std::size_t kMaxRegistryKeyDepth = 32;

class TRegKeyNode {
 public:
  explicit TRegKeyNode(std::u16string name) : Name(std::move(name)) {}

  std::u16string Name;
  // Comment lines just above the key's header: they belong to the key and
  // move with it when keys are put in name order.
  std::vector<std::u16string> Comments;
  std::vector<TRegValue> Values;
  std::vector<std::unique_ptr<TRegKeyNode>> Children;  // sorted by name, ignoring case

  TRegKeyNode* Child(std::u16string_view name) const;
  // Where a child of that name is, or would go, in the name order.
  std::vector<std::unique_ptr<TRegKeyNode>>::const_iterator Place(std::u16string_view name) const;
  TRegKeyNode* AddChild(std::u16string_view name);
  bool RemoveChild(std::u16string_view name);
  const TRegValue* Value(std::u16string_view name) const;
  void SetValue(TRegValue value);
  std::unique_ptr<TRegKeyNode> Clone() const;
};

class TRegistryTree {
 public:
  TRegistryTree() : FRoot(std::make_unique<TRegKeyNode>(u"")) {}
  TRegistryTree(const TRegistryTree& other) : FRoot(other.FRoot->Clone()), FTrailer(other.FTrailer) {}
  TRegistryTree& operator=(const TRegistryTree& other) {
    FRoot = other.FRoot->Clone();
    FTrailer = other.FTrailer;
    return *this;
  }

  // Paths are "A\B\C"; empty segments are ignored; "" is the hive itself.
  TRegKeyNode* Find(std::u16string_view path) const;
  TRegKeyNode* Create(std::u16string_view path);
  bool Delete(std::u16string_view path);

  // Parses ".reg" text for the hive named hiveName ("HKEY_CURRENT_USER").
  // Never fails: lines it cannot read are skipped and counted in *badLines,
  // and so are lines that are not UTF-8 (they are read as Latin-1), so the
  // caller keeps the original before a rewrite. Lines end at LF, CR LF or a
  // lone CR. Comment lines are kept with what follows them: a value, a key
  // (the key's Comments), or the end of the file; at the top of the file,
  // comments that an empty line parts from the first key stay at the top.
  static TRegistryTree Parse(std::string_view text, std::u16string_view hiveName, int* badLines);
  std::string Serialize(std::u16string_view hiveName) const;

 private:
  std::unique_ptr<TRegKeyNode> FRoot;
  // Comment lines after the last value, followed by nothing.
  std::vector<std::u16string> FTrailer;
};

std::u16string HiveName(TRegRoot root);

// A registry whose hives are TRegistryTree objects; subclasses say where the
// trees come from and how a change is stored. Changes inside a batch are
// collected and stored together when the batch ends.
class TTreeRegistry : public IRegistry {
 public:
  using TChange = std::function<bool(TRegistryTree&)>;

  bool KeyExists(TRegRoot root, const std::u16string& path) override;
  std::unique_ptr<IRegistryKey> OpenKey(TRegRoot root, const std::u16string& path,
                                        TRegAccess access, bool canCreate) override;
  bool DeleteKey(TRegRoot root, const std::u16string& path) override;
  void BeginBatch() override;
  bool EndBatch() override;

  // The hive as it is now (with the changes of a running batch).
  std::shared_ptr<const TRegistryTree> Snapshot(TRegRoot root);
  // Applies change to the current hive and stores the result (at the end of
  // a running batch); false when the hive is not writable, the change
  // refused (returned false) or storing failed.
  bool Modify(TRegRoot root, const TChange& change);

 protected:
  // The stored hive.
  virtual std::shared_ptr<const TRegistryTree> ReadHive(TRegRoot root) = 0;
  // Applies change to the stored hive and stores the result.
  virtual bool WriteHive(TRegRoot root, const TChange& change) = 0;
  virtual bool Writable(TRegRoot root) const = 0;

 private:
  struct TPending {
    std::shared_ptr<TRegistryTree> Tree;
    std::vector<TChange> Changes;
  };
  int FBatchDepth = 0;
  TPending FPending[2];
};

}  // namespace arcavel
