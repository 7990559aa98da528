// Object lists and panel names: suffixes, escaping, unique names, and the
// two name lists of one level.
#include "model/object_list.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "model/object_factory.h"
#include "model/safe_box.h"
#include "model/search_result.h"

namespace arcavel {
namespace {

// Builds one level from a response body through AddObjects with an empty name, which searches the
// body generically for its object list.
TArvFileSysList Level(const std::string& body) {
  TArvFileSysList list;
  AddObjects(list, body, u"", true, false);
  return list;
}

// Copies the names in index order; the expectations below show that this order is sorted.
std::vector<std::u16string> Names(const TFsNameList& l) {
  std::vector<std::u16string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l.Name(i));
  return out;
}

// The kinds Populate lists for a records level. Because arvExternalFile is not among them, the
// "external-file" record below is not listed.
constexpr TArvObjectSet kRecordKinds{arvAccount,     arvAccountSec, arvFile,         arvCertificate,
                                     arvCreditCard, arvStation,    arvConfiguration};
constexpr TArvObjectSet kBoxKinds{arvSafeBox, arvSafeBoxGroup};

// Windows style turns a backslash into "//" and a colon into ";;" and keeps a slash. Posix turns a
// backslash and each slash into one non-ASCII character each. Escaping an already escaped name
// gives it back unchanged.
TEST(FsNames, EscapingPerHost) {
  struct Case {
    const char16_t* Name;
    const char16_t* Windows;
    const char16_t* Posix;
  } cases[] = {
      {u"a\\b:c", u"a//b;;c", u"a\u29F5b;;c"},
      {u"a//b", u"a//b", u"a\u2215\u2215b"},
      {u"x/y", u"x/y", u"x\u2215y"},
      {u"plain.txt", u"plain.txt", u"plain.txt"},
  };
  for (const auto& c : cases) {
    for (auto [style, expected] : {std::pair{TFsNameStyle::Windows, c.Windows}, std::pair{TFsNameStyle::Posix, c.Posix}}) {
      const std::u16string once = TArvFileSysList::EscapeFsStr(c.Name, style);
      EXPECT_EQ(once, expected);
      EXPECT_EQ(TArvFileSysList::EscapeFsStr(once, style), once);  // idempotent
    }
    const std::u16string posix = TArvFileSysList::EscapeFsStr(c.Name, TFsNameStyle::Posix);
    // Whatever the input, a Posix name contains neither a slash nor a backslash.
    EXPECT_EQ(posix.find_first_of(u"/\\"), std::u16string::npos);
  }
}

// Accounts, secret accounts and cards get a kind suffix, while files and certificates keep their
// own names. Names compare without letter case, so the account "mail" and the files "mail.account"
// and "MAIL.ACCOUNT" share one entry. That entry belongs to id 1, the first in the body.
TEST(FsNames, RecordsGetKindSuffixesAndEqualNamesAreListedOnce) {
  auto level = Level(R"({"records":[
      {"template":"account","id":1,"name":"mail"},
      {"template":"account-sec","id":2,"name":"mail"},
      {"template":"file","id":3,"name":"mail.account"},
      {"template":"ccard","id":4,"name":"Visa"},
      {"template":"cert","id":5,"name":"key.pfx"},
      {"template":"external-file","id":6,"name":"big"},
      {"template":"file","id":7,"name":"MAIL.ACCOUNT"}]})");
  TFsNameList names;
  // With the third argument false, the objects keep their own names; compare the later test where
  // it is true.
  level.Populate(names, kRecordKinds, false, false, TFsNameStyle::Windows);
  EXPECT_EQ(Names(names), (std::vector<std::u16string>{u"key.pfx", u"mail.account", u"mail.secretaccount", u"Visa.creditcard"}));
  EXPECT_EQ(names.Id(names.IndexOf(u"MAIL.account")), 1);
}

// A box name carries its owner in parentheses, and " - private" when privateBox is true, so the
// two private boxes with equal names collapse into one entry. With the fourth argument true every
// box is listed. With false, the box whose boxACL lacks "C" is left out.
TEST(FsNames, BoxesWithOwnersPrivacyAndPermissions) {
  auto level = Level(R"({"safeboxes":[
      {"type":"SAFEBOX","id":1,"name":"Team","ownerName":"Ann","boxACL":"C","privateBox":false},
      {"type":"SAFEBOX","id":2,"name":"Team","ownerName":"Ann","boxACL":"C","privateBox":true},
      {"type":"SAFEBOX","id":3,"name":"Team","ownerName":"Ann","boxACL":"C","privateBox":true},
      {"type":"SAFEBOX","id":4,"name":"ReadOnly","boxACL":"R"},
      {"type":"SAFEBOX_GROUP","id":5,"name":"Group","boxACL":"RC"}]})");
  TFsNameList all;
  level.Populate(all, kBoxKinds, false, true, TFsNameStyle::Posix);
  EXPECT_EQ(Names(all), (std::vector<std::u16string>{u"Group", u"ReadOnly", u"Team (Ann)", u"Team (Ann) - private"}));
  TFsNameList creatable;
  level.Populate(creatable, kBoxKinds, false, false, TFsNameStyle::Posix);
  EXPECT_EQ(Names(creatable), (std::vector<std::u16string>{u"Group", u"Team (Ann)", u"Team (Ann) - private"}));
}

// With the third argument true, the escaped name is written back into the object, so later lookups
// by name use the panel form.
TEST(FsNames, EscapedNamesAreTheObjectsNamesFromThenOn) {
  auto level = Level(R"({"records":[{"template":"file","id":1,"name":"a:b"},{"template":"account","id":2,"name":"c\\d"}]})");
  TFsNameList fs;
  level.Populate(fs, kRecordKinds, true, false, TFsNameStyle::Windows);
  EXPECT_EQ(Names(fs), (std::vector<std::u16string>{u"a;;b", u"c//d.account"}));
  EXPECT_EQ(level.At(0)->Name(), u"a;;b");
}

// PopulateLevel fills a display list and a filesystem list together, and every id in one has a
// name in the other. Under Windows, "a:b" escapes to the same text as "a;;b". Under Posix, "x/y"
// escapes to the same text as the fourth record's name.
TEST(FsNames, BothListsOfALevelAlwaysMeanTheSameObject) {
  // "a:b" and "a;;b" differ as display names but collide once escaped; a box
  // owner with a delimiter must not split the panel name either.
  auto level = Level(R"({"records":[
      {"template":"file","id":1,"name":"a:b"},
      {"template":"file","id":2,"name":"a;;b"},
      {"template":"file","id":3,"name":"x/y"},
      {"template":"file","id":4,"name":"x\u2215y"},
      {"template":"account","id":5,"name":"ok"}]})");
  for (TFsNameStyle style : {TFsNameStyle::Windows, TFsNameStyle::Posix}) {
    // A fresh level is built for each style, so nothing one style's run does to the objects
    // carries into the other.
    auto copy = Level(R"({"records":[
        {"template":"file","id":1,"name":"a:b"},
        {"template":"file","id":2,"name":"a;;b"},
        {"template":"file","id":3,"name":"x/y"},
        {"template":"file","id":4,"name":"x\u2215y"},
        {"template":"account","id":5,"name":"ok"}]})");
    TFsNameList display, fs;
    copy.PopulateLevel(display, fs, kRecordKinds, false, style);
    // Both lists hold one entry per listed object, so any panel name leads back to the object
    // shown.
    ASSERT_EQ(display.Count(), fs.Count());
    for (int i = 0; i < display.Count(); ++i) {
      const std::u16string* fsName = fs.NameOfId(display.Id(i));
      ASSERT_NE(fsName, nullptr) << Utf16ToUtf8(display.Name(i));
    }
    for (int i = 0; i < fs.Count(); ++i) {
      ASSERT_NE(display.NameOfId(fs.Id(i)), nullptr);
      if (style == TFsNameStyle::Posix) {
        EXPECT_EQ(fs.Name(i).find_first_of(u"/\\"), std::u16string::npos);
      }
    }
    // The account is listed under its suffixed name even with collisions elsewhere in the level.
    EXPECT_NE(fs.NameOfId(5), nullptr);
  }
  // The owner's backslash stays in the display name but is escaped inside the parentheses of the
  // filesystem name, so the panel name stays one path component.
  auto boxes = Level(R"({"safeboxes":[{"type":"SAFEBOX","id":1,"name":"B","ownerName":"dom\\ann","boxACL":"C"}]})");
  TFsNameList display, fs;
  boxes.PopulateLevel(display, fs, kBoxKinds, true, TFsNameStyle::Posix);
  EXPECT_EQ(Names(display), std::vector<std::u16string>{u"B (dom\\ann)"});
  EXPECT_EQ(Names(fs), std::vector<std::u16string>{u"B (dom\u29F5ann)"});
}

// Every record of a level is listed, each under a name of its own: names
// that equal one shown already (letter case aside, as a host may compare
// them) get a counter before their extension; boxes beyond the privacy
// suffix get it at the end.
TEST(FsNames, EqualNamesAreToldApartByACounter) {
  // The three report files collide without letter case. The second gets " (2)" and the third "
  // (3)" before the extension, each keeping its own letter case. The file "mail.account" collides
  // with the account's suffixed name and becomes "mail (2).account". The file already named
  // "report (2).txt" then collides with id 2's name and gets "report (2) (2).txt".
  auto level = Level(R"({"records":[
      {"template":"file","id":1,"name":"report.txt"},
      {"template":"file","id":2,"name":"REPORT.TXT"},
      {"template":"file","id":3,"name":"report.txt"},
      {"template":"account","id":4,"name":"mail"},
      {"template":"file","id":5,"name":"mail.account"},
      {"template":"file","id":6,"name":"report (2).txt"}]})");
  TFsNameList display, fs;
  level.PopulateLevel(display, fs, kRecordKinds, false, TFsNameStyle::Posix);
  const std::pair<std::int32_t, const char16_t*> expected[] = {
      {1, u"report.txt"}, {2, u"REPORT (2).TXT"}, {3, u"report (3).txt"}, {4, u"mail.account"},
      {5, u"mail (2).account"}, {6, u"report (2) (2).txt"}};
  for (const auto& [id, name] : expected) {
    ASSERT_NE(fs.NameOfId(id), nullptr) << id;
    EXPECT_EQ(*fs.NameOfId(id), name) << id;
    int index = 0;
    // Find returns the index through its out parameter; each counted name must lead back to its
    // own id.
    ASSERT_TRUE(fs.Find(name, index)) << Utf16ToUtf8(name);
    EXPECT_EQ(fs.Id(index), id) << "each name leads to its own record";
  }
  auto boxes = Level(R"({"safeboxes":[
      {"type":"SAFEBOX","id":1,"name":"Team","ownerName":"Ann","boxACL":"C"},
      {"type":"SAFEBOX","id":2,"name":"Team","ownerName":"Ann","boxACL":"C","privateBox":true},
      {"type":"SAFEBOX","id":3,"name":"Team","ownerName":"Ann","boxACL":"C","privateBox":true}]})");
  // For boxes the counter goes at the very end, after the privacy suffix: the third box collides
  // with the second and gets " (2)".
  boxes.PopulateLevel(display, fs, kBoxKinds, true, TFsNameStyle::Windows);
  EXPECT_EQ(*fs.NameOfId(3), u"Team (Ann) - private (2)");
}

// The name list's table of names under many names, renames that free and
// take names, and equal names in other letter cases.
TEST(FsNames, TheNameListFindsEveryNameThroughRenames) {
  TFsNameList list;
  list.Reserve(3000);  // room given up front, as a level's names are
  // Add returns true for a new name and false for one already present.
  for (int i = 0; i < 3000; ++i) EXPECT_TRUE(list.Add(u"Name " + IntToStr(i) + u".txt", i));
  // Names compare without letter case, so an upper-case form of an existing name is refused.
  EXPECT_FALSE(list.Add(u"NAME 17.TXT", 9999));
  std::vector<std::pair<int, std::u16string>> renames;
  // Every third entry takes another name; an entry takes a name another had
  // before the renames (skipped unless that one was renamed away first).
  for (int i = 0; i < list.Count(); i += 3) renames.emplace_back(i, u"moved " + IntToStr(list.Id(i)) + u".pdf");
  renames.emplace_back(1, u"name 0.TXT");  // free again only after entry 0 moved
  renames.emplace_back(2, u"name 4.txt");  // still taken
  // RenameAll applies the renames in the vector's order. Entry 0 moves before entry 1 asks for its
  // old name, while entry 2's request meets a name still held and is skipped.
  list.RenameAll(renames);
  EXPECT_EQ(list.Count(), 3000);
  // Looked up before anything sorts the list again (which rebuilds the table).
  for (int id = 0; id < 3000; ++id) {
    const std::u16string* name = list.NameOfId(id);
    ASSERT_NE(name, nullptr);
    // Contains matches names without regard to letter case.
    EXPECT_TRUE(list.Contains(UpperCase(*name))) << Utf16ToUtf8(*name);
  }
  // The new names are in the table as well, so an upper-case form of one is refused.
  EXPECT_FALSE(list.Add(u"MOVED 0.PDF", 10000));
  for (int id = 0; id < 3000; ++id) {
    const std::u16string* name = list.NameOfId(id);
    int index = -1;
    ASSERT_TRUE(list.Find(UpperCase(*name), index)) << Utf16ToUtf8(*name);
    EXPECT_EQ(list.Id(index), id);
  }
  int index = -1;
  ASSERT_TRUE(list.Find(u"NAME 0.txt", index));
  EXPECT_NE(list.Id(index), 0) << "the freed name went to the entry that asked for it";
  // This fails only if entry 0 kept its old name while "name 1.txt" is still present, that is, if
  // the renames did not take effect.
  EXPECT_FALSE(list.Contains(u"name 1.txt") && *list.NameOfId(0) == u"Name 0.txt");
  // After the renames the list is still strictly ordered by CompareText, so no two entries are
  // equal under it.
  for (int i = 1; i < list.Count(); ++i) EXPECT_LT(CompareText(list.Name(i - 1), list.Name(i)), 0);
}

// Find works only on a sorted list: before SortByName it fails and sets index to -1. After
// sorting, "a" finds the box named "A" at 0. The missing "bb" returns false with index 2, the
// position between "b" and "c".
TEST(ArvList, SortFindAndSafeBoxes) {
  auto list = Level(R"({"safeboxes":[{"type":"SAFEBOX","id":3,"name":"b"},{"type":"SAFEBOX","id":1,"name":"A"},
      {"type":"SAFEBOX_GROUP","id":2,"name":"c"}]})");
  int index = -1;
  EXPECT_FALSE(list.Find(u"a", index));
  EXPECT_EQ(index, -1);
  list.SortByName();
  EXPECT_TRUE(list.Sorted());
  EXPECT_TRUE(list.Find(u"a", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(list.Find(u"bb", index));
  EXPECT_EQ(index, 2);
  // FindBy looks an object up by id.
  EXPECT_EQ(list.FindBy(2)->Name(), u"c");
  std::int32_t id = 0;
  // FindSafeBox with a text looks for a box name contained in it without letter case, so "B" in
  // the path matches box "b".
  EXPECT_TRUE(list.FindSafeBox(u"\\Session\\B\\file.txt", id));
  EXPECT_EQ(id, 3);  // "b" is the first name (in list order) inside the text
  std::u16string name;
  // Looked up by id, FindSafeBox gives the name; for an unknown id it returns false.
  EXPECT_TRUE(list.FindSafeBox(2, name));
  EXPECT_EQ(name, u"c");
  EXPECT_FALSE(list.FindSafeBox(9, name));
  // A box without a name is in no text.
  auto unnamed = Level(R"({"safeboxes":[{"type":"SAFEBOX","id":5,"name":""},{"type":"SAFEBOX","id":6,"name":"Box"}]})");
  // The box with an empty name is not matched, even though an empty string occurs in any text, so
  // box 6 is found.
  EXPECT_TRUE(unnamed.FindSafeBox(u"\\S\\Box", id));
  EXPECT_EQ(id, 6);
  EXPECT_FALSE(unnamed.FindSafeBox(u"\\S\\Other", id));
  list.At(0)->SetMark(true);
  EXPECT_EQ(list.NumberOfMarked(), 1);
  // Clear empties the list and resets its sorted state.
  list.Clear();
  EXPECT_FALSE(list.Sorted());
  // A list of one object does not count as sorted, even after SortByName.
  TArvList one;
  one.Add(std::make_unique<TArvSafeBox>(u"x", u"", false, 0));
  one.SortByName();
  EXPECT_FALSE(one.Sorted());
}

// A box's display name shows its parent group's name after " / " and then the owner. The box with
// only read permission is still listed here with the flag true. Groups are listed only when their
// kind is asked for.
TEST(ArvList, DisplayNamesShowParentsAndSeparateGroups) {
  auto list = Level(R"({"safeboxes":[
      {"type":"SAFEBOX_GROUP","id":1,"name":"G","boxACL":"C"},
      {"type":"SAFEBOX","id":2,"name":"B","parentId":1,"boxACL":"C","ownerName":"Ann"},
      {"type":"SAFEBOX","id":3,"name":"NoCreate","boxACL":"R"}]})");
  TFsNameList boxes;
  list.Populate(boxes, TArvObjectSet{arvSafeBox}, true);
  EXPECT_EQ(Names(boxes), (std::vector<std::u16string>{u"B / G (Ann)", u"NoCreate"}));
  TFsNameList groups;
  list.Populate(groups, TArvObjectSet{arvSafeBoxGroup}, false);
  EXPECT_EQ(Names(groups), std::vector<std::u16string>{u"G"});
}

// FsExtToArvObjectType matches a suffix without letter case, and an unknown extension such as
// ".pdf" gives arvSafeBox. IsCertificateFile looks only at the last extension, again without
// letter case.
TEST(Kinds, SuffixesAndCertificateFiles) {
  EXPECT_EQ(FsExtToArvObjectType(u".SECRETACCOUNT"), arvAccountSec);
  EXPECT_EQ(FsExtToArvObjectType(u".secretaccount"), arvAccountSec);
  EXPECT_EQ(FsExtToArvObjectType(ExtractFileExt(u"report.pdf")), arvSafeBox);
  EXPECT_EQ(FsExtToArvObjectType(u".creditcard"), arvCreditCard);
  for (const char16_t* yes : {u"key.pfx", u"KEY.PFX", u"chain.ca-bundle", u"c.Pem"}) EXPECT_TRUE(IsCertificateFile(yes));
  for (const char16_t* no : {u"key.pfx.bak", u"nodot", u"x.txt"}) EXPECT_FALSE(IsCertificateFile(no));
}

// A missing id gives 1, a missing ownerId gives -1, and non-numeric ids give 0. "CERT" as the type
// gives a certificate, while a missing or unknown type gives a configuration. The description is
// empty in every case.
TEST(SearchResults, DefaultsAndKinds) {
  struct Case {
    const char* Json;
    std::int32_t Id, Owner;
    TArvObjectType Kind;
  } cases[] = {
      {R"({"name":"x"})", 1, -1, arvConfiguration},
      {R"({"id":"z","ownerId":"q","type":"CERT"})", 0, 0, arvCertificate},
      {R"({"id":7,"ownerId":3,"type":"folder","parent":"Box"})", 7, 3, arvConfiguration},
  };
  for (const auto& c : cases) {
    auto r = TSearchResult::CreateObject(TJsonValue::Parse(c.Json));
    EXPECT_EQ(r->Id(), c.Id);
    EXPECT_EQ(r->OwnerId(), c.Owner);
    EXPECT_EQ(r->ObjType(), c.Kind);
    EXPECT_EQ(r->Description(), u"");
  }
  // The "parent" key becomes the result's safe box name.
  TSearchResultList results;
  results.Add(TSearchResult::CreateObject(TJsonValue::Parse(R"({"parent":"Box","name":"n"})")));
  EXPECT_EQ(results.GetResultItem(0)->SafeBox(), u"Box");
}

}  // namespace
}  // namespace arcavel
