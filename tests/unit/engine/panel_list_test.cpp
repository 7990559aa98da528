// The registry of panels: order, exact lookup, pruning.
#include "engine/panel_list.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Tests TPanelList, a registry of panels kept sorted by name with case-sensitive order and lookup,
// and TPluginARVCommonPanel's rule that its owner is set once. Panel builds a panel with a null
// first argument and number 0, so panels made by it differ only in name and handle. Refresh prunes
// the list down to the panels still referred to and returns the focused panel's new index.
std::unique_ptr<TPluginARVCommonPanel> Panel(const char16_t* name, std::uint64_t handle) {
  return std::make_unique<TPluginARVCommonPanel>(nullptr, 0, name, handle);
}

// Uppercase sorts before lowercase by code unit, giving Lab, Office, office. "LAB" is not found,
// and a duplicate name throws while the count stays 3.
TEST(PanelList, SortedCaseSensitiveAndWithoutDuplicates) {
  TPanelList list;
  list.AddObject(u"office", Panel(u"office", 1));
  list.AddObject(u"Lab", Panel(u"Lab", 2));
  list.AddObject(u"Office", Panel(u"Office", 3));
  EXPECT_EQ(list.Name(0), u"Lab");
  EXPECT_EQ(list.IndexOf(u"Office"), 1);
  EXPECT_EQ(list.IndexOf(u"office"), 2);
  EXPECT_EQ(list.IndexOf(u"LAB"), -1);
  EXPECT_EQ(list.GetPanel(1)->PluginHandle(), 3u);
  EXPECT_THROW(list.AddObject(u"Lab", Panel(u"Lab", 4)), std::logic_error);
  EXPECT_EQ(list.Count(), 3);
}

// Refresh keeps the panels named by either active name, matched ignoring case ("a" keeps A), plus
// the focused index when it is in range. It returns that panel's new index, or -1 when the index
// is 5 or -1.
TEST(PanelList, RefreshKeepsOnlyThePanelsInUse) {
  struct Case {
    int Focused;
    const char16_t* Active;
    const char16_t* Active2;
    int ExpectedIndex;
    std::vector<std::u16string> Left;
  } cases[] = {
      {5, u"A", u"", -1, {u"A"}},
      {1, u"", u"", 0, {u"B"}},
      {2, u"a", u"", 1, {u"A", u"C"}},
      {-1, u"X", u"b", -1, {u"B"}},
      {0, u"", u"C", 0, {u"A", u"C"}},
  };
  for (const auto& c : cases) {
    TPanelList list;
    for (const char16_t* n : {u"A", u"B", u"C"}) list.AddObject(n, Panel(n, 1));
    EXPECT_EQ(list.Refresh(c.Focused, c.Active, c.Active2), c.ExpectedIndex);
    std::vector<std::u16string> left;
    for (int i = 0; i < list.Count(); ++i) left.push_back(list.Name(i));
    EXPECT_EQ(left, c.Left);
  }
}

// A second SetOwner is ignored. The fake pointers are only compared here.
TEST(PanelList, OwnerIsSetOnlyOnce) {
  TPluginARVCommonPanel p(nullptr, 7, u"S", 9);
  auto* first = reinterpret_cast<TCommonARVPlugin*>(0x1000);
  p.SetOwner(first);
  p.SetOwner(reinterpret_cast<TCommonARVPlugin*>(0x2000));
  EXPECT_EQ(p.Owner(), first);
  EXPECT_EQ(p.No(), 7);
  EXPECT_EQ(p.Name(), u"S");
}

}  // namespace
}  // namespace arcavel
