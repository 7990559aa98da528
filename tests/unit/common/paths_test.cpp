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
  // Inner paths use "\" only. Repeated and trailing backslashes are dropped on split. Empty text
  // and "\" both mean the root, which has no segments, the name "" and itself as parent.
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Path));
    EXPECT_EQ(SplitInnerPath(c.Path), c.Segments);
    EXPECT_EQ(InnerName(c.Path), c.Name);
    EXPECT_EQ(InnerParent(c.Path), c.Parent);
  }
  EXPECT_EQ(JoinInnerPath({u"A", u"B"}), u"\\A\\B");
  EXPECT_EQ(JoinInnerPath({}), u"\\");
  // InnerJoin adds a backslash only when the folder does not already end in one.
  EXPECT_EQ(InnerJoin(u"\\A\\", u"B"), u"\\A\\B");
  EXPECT_EQ(InnerJoin(u"\\", u"B"), u"\\B");
}

// A stored file's name from the server as a local file's name: its last
// component only, never "." or "..", its control characters as their
// pictures (no line break or escape sequence in a file name).
TEST(LocalPath, AServerNameBecomesASafeFileName) {
  struct Case {
    const char16_t* Name;
    const char16_t* Safe;
  } cases[] = {{u"report.pdf", u"report.pdf"},        {u"..\\..\\etc\\passwd", u"passwd"},
               {u"a/b", u"b"},                          {u"C:x.txt", u"x.txt"},
               {u"..", u""},                            {u"dir/", u""},
               {u"line\nbreak.txt", u"line\u240Abreak.txt"}, {u"\x1B[2Jclear\x7F", u"\u241B[2Jclear\u2421"}};
  // "\", "/" and a drive colon all cut the name down to its last component. ".." and a name that
  // ends in a separator both become empty. Control characters and DEL become their pictures from
  // the control-pictures block.
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.Name), c.Safe) << Utf16ToUtf8(c.Name);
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
  // The POSIX style splits only at "/", so "\" and ":" stay part of the name. The Windows style
  // splits at "\", "/" and a drive colon. The extension is taken from the name alone, so a dot in
  // a folder does not count. The folder keeps its trailing delimiter, and a path without one has
  // an empty folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Path));
    EXPECT_EQ(LocalFileName(c.Style, c.Path), c.Name);
    EXPECT_EQ(LocalFolder(c.Style, c.Path), c.Folder);
    EXPECT_EQ(LocalFileExt(c.Style, c.Path), c.Ext);
  }
  // LocalJoin adds the style's separator only when the folder does not already end in one, and
  // under Windows either "/" or "\" counts. An empty folder gives the name alone.
  EXPECT_EQ(LocalJoin(kPosixPaths, u"/t", u"x"), u"/t/x");
  EXPECT_EQ(LocalJoin(kPosixPaths, u"/t/", u"x"), u"/t/x");
  EXPECT_EQ(LocalJoin(kPosixPaths, u"", u"x"), u"x");
  EXPECT_EQ(LocalJoin(kWindowsPaths, u"C:\\t", u"x"), u"C:\\t\\x");
  EXPECT_EQ(LocalJoin(kWindowsPaths, u"C:/t/", u"x"), u"C:/t/x");
}

}  // namespace
}  // namespace arcavel
