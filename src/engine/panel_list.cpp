// Panel registry (see panel_list.h).
#include "engine/panel_list.h"

#include <algorithm>
#include <stdexcept>

#include "common/text.h"

namespace arcavel {

TPluginARVCommonPanel::TPluginARVCommonPanel(TCommonARVPlugin* owner, std::int32_t number,
                                             std::u16string_view panelName, std::uint64_t pluginHandle)
    : FOwner(owner), FPluginHandle(pluginHandle), FPanelNumber(number), FPanelName(panelName) {}

void TPluginARVCommonPanel::SetOwner(TCommonARVPlugin* owner) {
  if (FOwner == nullptr) FOwner = owner;
}

int TPanelList::IndexOf(std::u16string_view name) const {
  // Binary search on FEntries, which must stay sorted by plain case-sensitive comparison of names;
  // AddObject keeps that order. With entries "Alpha", "beta", looking up "Beta" stops at "beta",
  // the names differ, and the result is -1.
  auto it = std::lower_bound(FEntries.begin(), FEntries.end(), name,
                             [](const TEntry& e, std::u16string_view n) { return e.Name < n; });
  if (it == FEntries.end() || it->Name != name) return -1;
  return static_cast<int>(it - FEntries.begin());
}

int TPanelList::AddObject(std::u16string_view name, std::unique_ptr<TPluginARVCommonPanel> panel) {
  auto it = std::lower_bound(FEntries.begin(), FEntries.end(), name,
                             [](const TEntry& e, std::u16string_view n) { return e.Name < n; });
  if (it != FEntries.end() && it->Name == name)
    throw std::logic_error("duplicate panel name");
  // Inserting at the lower bound keeps the list sorted, and every later entry's index grows by
  // one, so indexes held from before become stale.
  it = FEntries.insert(it, TEntry{std::u16string(name), std::move(panel)});
  return static_cast<int>(it - FEntries.begin());
}

TPluginARVCommonPanel* TPanelList::GetPanel(int index) const {
  // at() throws std::out_of_range for a bad index; a negative index converts to a huge size_t and
  // throws too.
  return FEntries.at(static_cast<std::size_t>(index)).Panel.get();
}

void TPanelList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("panel index");
  FEntries.erase(FEntries.begin() + index);
}

int TPanelList::Refresh(int focused, std::u16string_view activeName, std::u16string_view activeName2) {
  const bool hasFocused = focused >= 0 && focused < Count();
  // The name is copied before any deletion, because deletions shift indexes and the stored name is
  // needed afterwards.
  const std::u16string focusedName = hasFocused ? FEntries[static_cast<std::size_t>(focused)].Name : u"";
  // Walking backwards means Delete(i) only shifts entries already checked, so no entry is skipped.
  for (int i = Count() - 1; i >= 0; --i) {
    const std::u16string& name = FEntries[static_cast<std::size_t>(i)].Name;
    const bool keep = (hasFocused && SameText(name, focusedName)) || SameText(name, activeName) ||
                      (!activeName2.empty() && SameText(name, activeName2));
    if (!keep) Delete(i);
  }
  // IndexOf matches case exactly, and the focused entry's own name was kept, so it is found at its
  // shifted index.
  return hasFocused ? IndexOf(focusedName) : -1;
}

}  // namespace arcavel
