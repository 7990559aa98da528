// The two path vocabularies: inner paths ("\" everywhere inside) and local
// paths in the platform's style.
#include "common/inner_path.h"
#include "common/local_path.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace arcavel {
namespace {

TEST(InnerPath, SplitJoinNameParent) {
  struct Case {
    const char16_t* Path;
    std::vector<std::u16string> Segments;
    const char16_t* Name;
    const char16_t* Parent;
  } cases[] = {
      {u"\\", {}, u"", u"\\"},
      {u"", {}, u"", u"\\"},
      {u"\\Office", {u"Office"}, u"Office", u"\\"},
      {u"\\Office\\Box\\", {u"Office", u"Box"}, u"Box", u"\\Office"},
      {u"\\\\Office\\\\Box\\mail.account", {u"Office", u"Box", u"mail.account"}, u"mail.account", u"\\Office\\Box"},
      {u"Office/Box", {u"Office/Box"}, u"Office/Box", u"\\"},  // "/" is a character of a name inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Path));
    EXPECT_EQ(SplitInnerPath(c.Path), c.Segments);
    EXPECT_EQ(InnerName(c.Path), c.Name);
    EXPECT_EQ(InnerParent(c.Path), c.Parent);
  }
  EXPECT_EQ(JoinInnerPath({u"A", u"B"}), u"\\A\\B");
  EXPECT_EQ(JoinInnerPath({}), u"\\");
  EXPECT_EQ(InnerJoin(u"\\A\\", u"B"), u"\\A\\B");
  EXPECT_EQ(InnerJoin(u"\\", u"B"), u"\\B");
}

TEST(LocalPath, EachStyleSplitsOnlyAtItsOwnDelimiters) {
  struct Case {
    TLocalPathStyle Style;
    const char16_t* Path;
    const char16_t* Name;
    const char16_t* Folder;
    const char16_t* Ext;
  } cases[] = {
      {kPosixPaths, u"/home/ann/Office.cfg", u"Office.cfg", u"/home/ann/", u".cfg"},
      {kPosixPaths, u"/tmp/a\\b:c.txt", u"a\\b:c.txt", u"/tmp/", u".txt"},
      {kPosixPaths, u"/tmp/dir.x/noext", u"noext", u"/tmp/dir.x/", u""},
      {kPosixPaths, u"plain", u"plain", u"", u""},
      {kWindowsPaths, u"C:\\Users\\Ann\\x.TMP", u"x.TMP", u"C:\\Users\\Ann\\", u".TMP"},
      {kWindowsPaths, u"C:/Users/Ann/y.pdf", u"y.pdf", u"C:/Users/Ann/", u".pdf"},
      {kWindowsPaths, u"D:report.pdf", u"report.pdf", u"D:", u".pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Path));
    EXPECT_EQ(LocalFileName(c.Style, c.Path), c.Name);
    EXPECT_EQ(LocalFolder(c.Style, c.Path), c.Folder);
    EXPECT_EQ(LocalFileExt(c.Style, c.Path), c.Ext);
  }
  EXPECT_EQ(LocalJoin(kPosixPaths, u"/t", u"x"), u"/t/x");
  EXPECT_EQ(LocalJoin(kPosixPaths, u"/t/", u"x"), u"/t/x");
  EXPECT_EQ(LocalJoin(kPosixPaths, u"", u"x"), u"x");
  EXPECT_EQ(LocalJoin(kWindowsPaths, u"C:\\t", u"x"), u"C:\\t\\x");
  EXPECT_EQ(LocalJoin(kWindowsPaths, u"C:/t/", u"x"), u"C:/t/x");
}

}  // namespace
}  // namespace arcavel
