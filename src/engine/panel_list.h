// The registry of panels: one panel object per signed-in session, keyed by
// the session's name (sorted, case-sensitive, no duplicates, owning).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace arcavel {

class TCommonARVPlugin;

// The host-independent root of every panel class.
class TPluginARVCommonPanel {
 public:
  TPluginARVCommonPanel(TCommonARVPlugin* owner, std::int32_t number, std::u16string_view panelName,
                        std::uint64_t pluginHandle);
  virtual ~TPluginARVCommonPanel() = default;
  TPluginARVCommonPanel(const TPluginARVCommonPanel&) = delete;
  TPluginARVCommonPanel& operator=(const TPluginARVCommonPanel&) = delete;

  TCommonARVPlugin* Owner() const { return FOwner; }
  // Stores only when no owner is set yet.
  void SetOwner(TCommonARVPlugin* owner);
  std::uint64_t PluginHandle() const { return FPluginHandle; }
  std::int32_t No() const { return FPanelNumber; }
  const std::u16string& Name() const { return FPanelName; }

 private:
  TCommonARVPlugin* FOwner;
  std::uint64_t FPluginHandle;
  std::int32_t FPanelNumber;
  std::u16string FPanelName;
};

class TPanelList {
 public:
  int Count() const { return static_cast<int>(FEntries.size()); }
  // Index of the exact (case-sensitive) name, -1 when absent.
  int IndexOf(std::u16string_view name) const;
  // Inserts in sorted position and returns the index; a duplicate name throws.
  int AddObject(std::u16string_view name, std::unique_ptr<TPluginARVCommonPanel> panel);
  const std::u16string& Name(int index) const { return FEntries.at(static_cast<std::size_t>(index)).Name; }
  TPluginARVCommonPanel* GetPanel(int index) const;
  // Destroys the panel of entry index.
  void Delete(int index);
  void Clear() { FEntries.clear(); }
  // Deletes, from the last entry to the first, every entry whose name equals
  // (ignoring case) none of: the entry at focused, activeName, activeName2
  // (when not empty). Returns the new index of the focused entry, -1 if none.
  int Refresh(int focused, std::u16string_view activeName, std::u16string_view activeName2);

 private:
  struct TEntry {
    std::u16string Name;
    std::unique_ptr<TPluginARVCommonPanel> Panel;
  };
  std::vector<TEntry> FEntries;
};

}  // namespace arcavel
