// In-memory registry for tests (see fake_registry.h).
#include "support/fake_registry.h"

#include "common/text.h"

namespace arcavel::test {
namespace {
// A path counts as listed when SameText matches it to an entry, which is why the set is scanned
// rather than searched.
bool Listed(const std::set<std::u16string>& paths, const std::u16string& path) {
  for (const auto& p : paths)
    if (SameText(p, path)) return true;
  return false;
}
}  // namespace

// Hands out a snapshot copy, so later writes do not change a tree already read.
std::shared_ptr<const TRegistryTree> TFakeRegistry::ReadHive(TRegRoot root) {
  return std::make_shared<const TRegistryTree>(FHives[Index(root)]);
}

// Edits a copy and stores it only when the change succeeds, so a refused change or a failing hive
// leaves the stored tree as it was; each stored change counts as one write.
bool TFakeRegistry::WriteHive(TRegRoot root, const TChange& change) {
  if (FFailWrites[Index(root)]) return false;
  TRegistryTree copy = FHives[Index(root)];
  if (!change(copy)) return false;
  FHives[Index(root)] = copy;
  ++FWrites;
  return true;
}

// An injected failure wins before the base class opens or creates the key.
std::unique_ptr<IRegistryKey> TFakeRegistry::OpenKey(TRegRoot root, const std::u16string& path,
                                                     TRegAccess access, bool canCreate) {
  if (Listed(FFailOpen, path)) return nullptr;
  return TTreeRegistry::OpenKey(root, path, access, canCreate);
}

// A listed path is refused without touching the tree.
bool TFakeRegistry::DeleteKey(TRegRoot root, const std::u16string& path) {
  if (Listed(FFailDelete, path)) return false;
  return TTreeRegistry::DeleteKey(root, path);
}

void TFakeRegistry::SetString(TRegRoot root, const std::u16string& path, const std::u16string& name,
                              const std::u16string& value) {
  // Writes straight into the hive rather than through WriteHive, so FailWrites does not block it
  // and WriteCount does not rise.
  TRegValue v;
  v.Name = name;
  v.Type = TRegValueType::String;
  v.Text = value;
  FHives[Index(root)].Create(path)->SetValue(v);
}

void TFakeRegistry::SetDword(TRegRoot root, const std::u16string& path, const std::u16string& name,
                             std::uint32_t value) {
  TRegValue v;
  v.Name = name;
  v.Type = TRegValueType::Dword;
  v.Dword = value;
  FHives[Index(root)].Create(path)->SetValue(v);
}

void TFakeRegistry::CreateKey(TRegRoot root, const std::u16string& path) { FHives[Index(root)].Create(path); }

TRegKeyNode* TFakeRegistry::Node(TRegRoot root, const std::u16string& path) const {
  return FHives[Index(root)].Find(path);
}

// nullopt when the key or the value is missing, or when the value has another type, such as a
// Dword under that name.
std::optional<std::u16string> TFakeRegistry::GetString(TRegRoot root, const std::u16string& path,
                                                       const std::u16string& name) const {
  const TRegKeyNode* node = Node(root, path);
  const TRegValue* v = node != nullptr ? node->Value(name) : nullptr;
  if (v == nullptr || v->Type != TRegValueType::String) return std::nullopt;
  return v->Text;
}

std::optional<std::uint32_t> TFakeRegistry::GetDword(TRegRoot root, const std::u16string& path,
                                                     const std::u16string& name) const {
  const TRegKeyNode* node = Node(root, path);
  const TRegValue* v = node != nullptr ? node->Value(name) : nullptr;
  if (v == nullptr || v->Type != TRegValueType::Dword) return std::nullopt;
  return v->Dword;
}

// Looks in the tree directly, so FailOpen does not hide a key from it.
bool TFakeRegistry::HasKey(TRegRoot root, const std::u16string& path) const { return Node(root, path) != nullptr; }

}  // namespace arcavel::test
