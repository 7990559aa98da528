// Versioned names: the grammar of version parts, the next name per mode,
// whether today's version is already the user's own, and shortening.
#include "engine/versioned_names.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Tests four functions on versioned names. ParseVersionedName splits a stem into a base and a
// version part. BuildVersionedName turns a file name into its next name for a TVersionType.
// NeedsNewVersion says whether a name is already today's version for the context's user.
// TruncateNames shortens a record and file name pair. In the cases below, the _ver marker matches
// in any case and is followed by a number or by a yymmdd date with _user or _user_domain; any
// other stem gives vkNone with Number 1.
TEST(VersionedNames, ParsesEveryKindOfStem) {
  // Number is 1 wherever there is no number. The date 240307 parses as {2024, 3, 7}. After the
  // date, user and domain split at the first "_", so jo_smith_HQ gives user jo and domain
  // smith_HQ.
  struct TCase {
    std::u16string Stem;
    TVersionKind Kind;
    std::u16string Base;
    std::int32_t Number;
    TVersionDate Date;
    std::u16string User, Domain;
  } cases[] = {
      {u"report", vkNone, u"report", 1, {}, u"", u""},
      {u"report_ver_3", vkNumber, u"report", 3, {}, u"", u""},
      {u"report_VER_0", vkNumber, u"report", 0, {}, u"", u""},
      {u"report_ver7", vkNumber, u"report", 7, {}, u"", u""},
      {u"report_ver0", vkNone, u"report_ver0", 1, {}, u"", u""},
      {u"my_version", vkNone, u"my_version", 1, {}, u"", u""},
      {u"plan_ver_240307_jo_HQ", vkUserDomain, u"plan", 1, {2024, 3, 7}, u"jo", u"HQ"},
      {u"plan_ver_240307_jo_smith_HQ", vkUserDomain, u"plan", 1, {2024, 3, 7}, u"jo", u"smith_HQ"},
      {u"plan_ver_240307_jo", vkUser, u"plan", 1, {2024, 3, 7}, u"jo", u""},
      // Not a calendar date, no "_" after the date, too short: no version, base before the marker.
      {u"plan_ver_241307_jo", vkNone, u"plan", 1, {}, u"", u""},
      {u"plan_ver_240230_jo", vkNone, u"plan", 1, {}, u"", u""},
      {u"plan_ver_240307jo", vkNone, u"plan", 1, {}, u"", u""},
      {u"plan_ver_draft", vkNone, u"plan", 1, {}, u"", u""},
      // A number that does not fit 32 bits is no number.
      {u"big_ver_99999999999", vkNone, u"big", 1, {}, u"", u""},
      {u"big_ver_2147483647", vkNumber, u"big", 2147483647, {}, u"", u""},
      // The first marker counts.
      {u"a_ver_1_ver_2", vkNone, u"a", 1, {}, u"", u""},
  };
  for (const auto& c : cases) {
    // The trace narrows each code unit to char, which is enough for these ASCII stems.
    const TVersionedName v = ParseVersionedName(c.Stem);
    SCOPED_TRACE(std::string(c.Stem.begin(), c.Stem.end()));
    EXPECT_EQ(v.Kind, c.Kind);
    EXPECT_EQ(v.Base, c.Base);
    EXPECT_EQ(v.Number, c.Number);
    EXPECT_EQ(v.Date, c.Date);
    EXPECT_EQ(v.User, c.User);
    EXPECT_EQ(v.Domain, c.Domain);
  }
}

// With verNumber the number is incremented (3 becomes 4), an unversioned name gains _ver_2, and a
// dated version is replaced by _ver_2; 2147483647 becomes 2147483648. verDaily and verUserDaily
// replace any version with today's _ver_yymmdd_user_domain or _ver_yymmdd_user. verNone and the
// unknown value 7 leave the name unchanged.
TEST(VersionedNames, BuildsTheNextNamePerMode) {
  const TVersionDate today{2024, 3, 7};
  struct TCase {
    TVersionType Type;
    std::u16string Name, Expected;
  } cases[] = {
      {verNumber, u"report_ver_3.docx", u"report_ver_4.docx"},
      {verNumber, u"report_ver_4.docx", u"report_ver_5.docx"},
      {verNumber, u"my_version.txt", u"my_version_ver_2.txt"},
      {verNumber, u"notes", u"notes_ver_2"},
      {verNumber, u"plan_ver_240307_jo_HQ.xlsx", u"plan_ver_2.xlsx"},
      {verNumber, u"big_ver_2147483647.bin", u"big_ver_2147483648.bin"},
      {verDaily, u"plan.xlsx", u"plan_ver_240307_jo_HQ.xlsx"},
      {verDaily, u"plan_ver_231231_ann_HQ.xlsx", u"plan_ver_240307_jo_HQ.xlsx"},
      {verUserDaily, u"plan.xlsx", u"plan_ver_240307_jo.xlsx"},
      {verUserDaily, u"plan_ver_9.xlsx", u"plan_ver_240307_jo.xlsx"},
      {verNone, u"plan.xlsx", u"plan.xlsx"},
      {static_cast<TVersionType>(7), u"plan.xlsx", u"plan.xlsx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildVersionedName(c.Name, TVersionContext{c.Type, today, u"jo", u"HQ"}), c.Expected)
        << std::string(c.Name.begin(), c.Name.end());
  }
}

// Only a name carrying today's date and the context's user needs no new version; for verDaily the
// domain must match too. User and domain are compared ignoring case. A different day, user or
// domain, or no version at all, needs one.
TEST(VersionedNames, TodaysVersionOfThisUserNeedsNoNewOne) {
  const TVersionDate today{2024, 3, 7};
  struct TCase {
    TVersionType Type;
    std::u16string User, Domain, Name;
    bool Needs;
  } cases[] = {
      {verDaily, u"jo", u"HQ", u"plan_ver_240307_jo_HQ.xlsx", false},
      {verDaily, u"JO", u"hq", u"plan_ver_240307_jo_HQ.xlsx", false},
      {verDaily, u"jo", u"HQ", u"plan_ver_240306_jo_HQ.xlsx", true},
      {verDaily, u"jo", u"HQ", u"plan_ver_240307_ann_HQ.xlsx", true},
      {verDaily, u"jo", u"HQ", u"plan_ver_240307_jo_EU.xlsx", true},
      {verDaily, u"jo", u"HQ", u"plan.xlsx", true},
      {verUserDaily, u"jo", u"HQ", u"plan_ver_240307_jo.xlsx", false},
      // A user name with "_" in it: the name built today is recognised as the user's own.
      {verDaily, u"jo_smith", u"HQ", u"plan_ver_240307_jo_smith_HQ.xlsx", false},
      {verUserDaily, u"jo_smith", u"HQ", u"plan_ver_240307_jo_smith.xlsx", false},
      {verNumber, u"jo", u"HQ", u"report_ver_4.docx", true},
      {verNone, u"jo", u"HQ", u"plan.xlsx", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NeedsNewVersion(c.Name, TVersionContext{c.Type, today, c.User, c.Domain}), c.Needs)
        << std::string(c.Name.begin(), c.Name.end());
  }
  // Whatever the user's name, the daily name built today needs no further version.
  for (const std::u16string user : {u"jo", u"jo_smith", u"a_b_c", u"_"}) {
    // A round trip: names with "_" in the user, a user that is just "_", and the domain HQ_EU are
    // all parsed back as the user's own version for today.
    for (TVersionType type : {verDaily, verUserDaily}) {
      const TVersionContext context{type, today, user, u"HQ_EU"};
      EXPECT_FALSE(NeedsNewVersion(BuildVersionedName(u"plan.xlsx", context), context));
    }
  }
}

// A name over 255 units is cut to 254 while its version part and extension stay whole.
// "_ver_12.docx" is 12 units, so 242 r's remain; ".pdf" keeps 250 f's. The result is true only
// when something changed, and a file name of exactly 255 units is left as it is.
TEST(VersionedNames, LongNamesKeepTheirVersionPartAndExtension) {
  std::u16string record = std::u16string(300, u'r') + u"_ver_12.docx";
  std::u16string file = std::u16string(300, u'f') + u".pdf";
  EXPECT_TRUE(TruncateNames(record, file));
  EXPECT_EQ(record, std::u16string(254 - 12, u'r') + u"_ver_12.docx");
  EXPECT_EQ(file, std::u16string(250, u'f') + u".pdf");
  EXPECT_FALSE(TruncateNames(record, file)) << "shortened names change no more";

  std::u16string shortName = u"short.txt";
  std::u16string exactly255(255, u'x');
  EXPECT_FALSE(TruncateNames(shortName, exactly255));

  // A pair of surrogates at the cut stays whole (one unit shorter instead).
  std::u16string pairs;
  while (pairs.size() < 300) pairs += u"\U0001F511";
  // An empty file name, which needs no shortening.
  std::u16string none;
  EXPECT_TRUE(TruncateNames(pairs, none));
  EXPECT_EQ(pairs.size(), 254u);
  EXPECT_FALSE(pairs.back() >= 0xD800 && pairs.back() <= 0xDBFF);
  // The leading "a" moves every pair by one, so unit 253 is a high surrogate. The cut drops to 253
  // to keep that pair whole.
  std::u16string odd = u"a" + pairs + pairs;
  EXPECT_TRUE(TruncateNames(odd, none));
  EXPECT_EQ(odd.size(), 253u) << "the cut would split a pair";
}

}  // namespace
}  // namespace arcavel
