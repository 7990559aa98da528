// Host path forms, bounded copies into host buffers and the find-data layout.
#include "host/host_boundary.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/path_layout.h"

namespace arcavel {
namespace {

TEST(HostBoundary, PathsFromASlashHostBecomeBackslashPaths) {
  struct Case {
    const char16_t* Host;
    char16_t Delimiter;
    const char16_t* Inner;
  } cases[] = {
      {u"/", u'/', u"\\"},
      {u"/Office/", u'/', u"\\Office\\"},
      {u"/Office/Box/rec.account", u'/', u"\\Office\\Box\\rec.account"},
      {u"\\Office\\Box", u'\\', u"\\Office\\Box"},
      {u"\\Office/odd", u'\\', u"\\Office/odd"},
      // On a "/" host "\\" is a name character: it travels inside as its
      // stand-in and comes back as itself.
      {u"/Dev/we\\ird/odd \\ name.txt", u'/', u"\\Dev\\we\u29F5ird\\odd \u29F5 name.txt"},
      {u"/\\", u'/', u"\\\u29F5"},
  };
  // Each case is checked in both directions, so the mapping must be lossless: a host path taken
  // inside and back again yields the same text. On a "\\" host paths pass unchanged, including a
  // "/" inside a name.
  for (const auto& c : cases) {
    EXPECT_EQ(HostPathToInner(c.Host, c.Delimiter), c.Inner);
    EXPECT_EQ(InnerPathToHost(c.Inner, c.Delimiter), c.Host);
  }
  // InnerNameToHost turns U+29F5 back into "\\" only when the host delimiter is "/"; with a "\\"
  // delimiter the name is returned as it is.
  EXPECT_EQ(InnerNameToHost(u"odd \u29F5 name", u'/'), u"odd \\ name");
  EXPECT_EQ(InnerNameToHost(u"odd \u29F5 name", u'\\'), u"odd \u29F5 name");
}

// NormalizeHostPath both converts to the inner form and drops one trailing delimiter, so "/Dev/"
// and "/Dev/Box/" lose theirs. A lone root keeps its delimiter, and an empty host path stays empty
// instead of becoming the root.
TEST(HostBoundary, OneTrailingDelimiterIsDroppedExceptAtTheRoot) {
  struct Case {
    const char16_t* Host;
    char16_t Delimiter;
    const char16_t* Inner;
  } cases[] = {
      {u"/", u'/', u"\\"},
      {u"/Dev/", u'/', u"\\Dev"},
      {u"/Dev/Box/", u'/', u"\\Dev\\Box"},
      {u"/Dev/Box", u'/', u"\\Dev\\Box"},
      {u"\\Dev\\", u'\\', u"\\Dev"},
      {u"", u'/', u""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeHostPath(c.Host, c.Delimiter), c.Inner);
}

TEST(HostBoundary, CopiesAreBoundedAndTerminated) {
  char16_t wide[8];
  // A capacity of zero or below must leave the buffer untouched, not even a terminator is written.
  for (std::ptrdiff_t capacity : {0, -1, -100}) {
    std::fill(std::begin(wide), std::end(wide), u'#');
    CopyToHostBuffer(std::u16string_view(u"abc"), wide, capacity);
    EXPECT_EQ(wide[0], u'#') << capacity;
  }
  // Capacity counts the terminator: 4 units hold "abc" plus the zero.
  CopyToHostBuffer(std::u16string_view(u"abcdef"), wide, 4);
  EXPECT_EQ(std::u16string(wide), u"abc");
  // With capacity 4 the units 'a', 'b' and the high surrogate of the emoji would fit, but the lone
  // high surrogate is dropped too, leaving "ab".
  CopyToHostBuffer(std::u16string_view(u"ab\U0001F512"), wide, 4);
  EXPECT_EQ(std::u16string(wide), u"ab");  // never half a surrogate pair
  // Capacity 1 leaves room for the terminator only.
  CopyToHostBuffer(std::u16string_view(u"x"), wide, 1);
  EXPECT_EQ(wide[0], 0);

  char narrow[8];
  std::memset(narrow, '#', sizeof narrow);
  CopyToHostBuffer(std::string_view("Arcavel"), narrow, 4);
  EXPECT_STREQ(narrow, "Arc");
  // Index 3 holds the terminator, so a '#' at index 4 shows nothing past the capacity is written.
  EXPECT_EQ(narrow[4], '#');
  CopyToHostBuffer(std::string_view("Arcavel"), narrow, 1);
  EXPECT_STREQ(narrow, "");
}

template <typename T>
void CheckFindData() {
  // units is the cFileName capacity in UTF-16 units; the name is made 10 units longer so it has to
  // be cut.
  constexpr std::size_t units = sizeof(T::cFileName) / sizeof(char16_t);
  TFindData in;
  in.FileAttributes = 0x21;
  in.LastWriteTime = {1, 2};
  in.FileSizeHigh = 3;
  in.FileSizeLow = 4;
  in.Reserved0 = 5;
  in.Reserved1 = 6;
  in.FileName = std::u16string(units + 10, u'n');
  in.AlternateFileName = u"ALTERNATE-TOO-LONG";
  auto out = std::make_unique<T>();
  // Filling the record with 0xAB makes every checked field and terminator provably written by
  // ToHostFindData.
  std::memset(out.get(), 0xAB, sizeof(T));
  ToHostFindData(in, *out);
  EXPECT_EQ(out->dwFileAttributes, 0x21u);
  EXPECT_EQ(out->ftLastWriteTime.dwHighDateTime, 2u);
  EXPECT_EQ(out->nFileSizeLow, 4u);
  EXPECT_EQ(out->dwReserved1, 6u);
  // A name longer than the field keeps units - 1 characters plus its terminator.
  EXPECT_EQ(std::u16string(out->cFileName).size(), units - 1);
  // The 13 units of "ALTERNATE-TOO" show the alternate-name field holds 14 units with its
  // terminator.
  EXPECT_EQ(std::u16string(out->cAlternateFileName), u"ALTERNATE-TOO");
}

TEST(HostBoundary, FindDataFillsBothRecordLayouts) {
  // The same template checks both record layouts, which differ only in their types.
  CheckFindData<wfx::TFindDataWin>();
  CheckFindData<wfx::TFindDataLinux>();
}

TEST(PathLayout, ExtractPanelPath) {
  struct Case {
    const char16_t* Path;
    bool ForListing;
    const char16_t* Panel;
    const char16_t* Inside;
  } cases[] = {
      {u"\\", true, u"", u"\\"},
      {u"\\..", true, u"", u".."},
      {u"\\Office.<ARV>", true, u"", u"\\Office.<ARV>"},
      {u"\\Office.<arv>", false, u"Office.<arv>", u""},
      {u"\\Office.ARV", false, u"", u"\\Office.ARV"},
      {u"\\Office.ARV", true, u"Office.ARV", u""},
      {u"\\S\\B\\", true, u"S", u"\\B"},
      {u"\\S\\G\\B\\rec.account", true, u"S", u"\\G\\B\\rec.account"},
      {u"\\Nope", true, u"Nope", u""},
      {u"\\Nope\\", true, u"Nope", u""},
  };
  for (const auto& c : cases) {
    // panel starts as "stale" to show it is always overwritten, with "" when the path names no
    // panel.
    std::u16string panel = u"stale";
    // The root and ".." give no panel. For most other paths the first component becomes the panel
    // and the rest, without a trailing delimiter, the inside path; "\\Office.<ARV>" while listing
    // and "\\Office.ARV" when not listing come back whole with no panel.
    EXPECT_EQ(ExtractPanelPath(c.Path, panel, c.ForListing), c.Inside);
    EXPECT_EQ(panel, c.Panel);
  }
}

}  // namespace
}  // namespace arcavel
