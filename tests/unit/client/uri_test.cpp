// Base addresses and endpoint paths.
#include "client/uri.h"

#include <gtest/gtest.h>

#include "client/rest_send.h"
#include "common/text.h"

namespace arcavel {
namespace {

TEST(Uri, ParseURL) {
  struct Case {
    const char16_t* Url;
    TUrlParts Parts;
    const char16_t* Result;
  } cases[] = {
      {u"https://u:p@vault:8443/a/b?x=1", {u"https", u"u", u"p", u"vault", u"8443", u"/a/b", u"x=1"}, u"/a/b?x=1"},
      {u"[::1]:9000", {u"", u"", u"", u"::1", u"9000", u"/", u"", true}, u"/"},
      {u"", {u"", u"", u"", u"localhost", u"", u"/", u""}, u"/"},
      {u"u@vault", {u"", u"u", u"", u"vault", u"", u"/", u""}, u"/"},
      {u"vault/path@x", {u"", u"", u"", u"vault", u"", u"/path@x", u""}, u"/path@x"},
      {u"vault/a?next=http://x", {u"", u"", u"", u"vault", u"", u"/a", u"next=http://x"}, u"/a?next=http://x"},
      {u"https://u:p@ss@vault:8443/a", {u"https", u"u", u"p@ss", u"vault", u"8443", u"/a", u""}, u"/a"},
      {u"http://h/app/static/inituser.page?code=7", {u"http", u"", u"", u"h", u"", u"/app/static/inituser.page", u"code=7"},
       u"/app/static/inituser.page?code=7"},
  };
  for (const auto& c : cases) {
    TUrlParts p;
    // Each case feeds one address to ParseURL and checks two things: the returned request target,
    // which is the path plus "?" and the query, and every field that ParseURL writes into
    // TUrlParts. The cases pin the edge rules. An empty address gives host localhost and path "/".
    // A bracketed IPv6 host loses its brackets. An "@" after the first "/" stays in the path. A
    // "://" inside the query starts no protocol. The password runs to the last "@" before the
    // host, so "u:p@ss@vault" gives "p@ss".
    EXPECT_EQ(TArvUri::ParseURL(c.Url, p), c.Result) << Utf16ToUtf8(c.Url);
    EXPECT_EQ(p.Protocol, c.Parts.Protocol);
    EXPECT_EQ(p.User, c.Parts.User);
    EXPECT_EQ(p.Pass, c.Parts.Pass);
    EXPECT_EQ(p.Host, c.Parts.Host);
    EXPECT_EQ(p.Port, c.Parts.Port);
    EXPECT_EQ(p.Path, c.Parts.Path);
    EXPECT_EQ(p.Param, c.Parts.Param);
  }
}

TEST(Uri, PrepareURL) {
  struct Case {
    const char16_t* Url;
    const char16_t* Base;
  } cases[] = {
      {u"vault", u"https://vault/"},
      {u"vault/", u"https://vault/"},
      {u"http://vault:80", u"http://vault:80/"},
      {u"https://u:p@vault:8443/app", u"https://vault:8443/app/"},
      {u"[::1]:8443", u"https://[::1]:8443/"},
      {u"https://[fe80::1]/x", u"https://[fe80::1]/x/"},
      // host:port without a protocol: never plain HTTP by surprise.
      {u"vault:8443", u"https://vault:8443/"},
      {u"", u""},
  };
  // With the flags set as in the loop, a typed address becomes a base URL that ends in "/". The
  // base drops the credentials and keeps the path, and an IPv6 host keeps its brackets. A missing
  // protocol becomes https, even for host:port. Empty input stays empty.
  for (const auto& c : cases) EXPECT_EQ(TArvUri::PrepareURL(c.Url, true, false, true), c.Base) << Utf16ToUtf8(c.Url);
  // With the second flag also set and the third cleared, a bare host gets http and an explicit
  // port 80.
  EXPECT_EQ(TArvUri::PrepareURL(u"vault", true, true, false), u"http://vault:80/");
  // With the first flag cleared, no protocol is added; only the trailing slash is.
  EXPECT_EQ(TArvUri::PrepareURL(u"vault", false, false, true), u"vault/");
}

TEST(Uri, ComposeBaseURL) {
  // The page path, which here ends in "static/inituser.page", is cut back to the part before it,
  // so "/app/static/inituser.page" leaves "/app/".
  EXPECT_EQ(TArvUri::ComposeBaseURL(u"https", u"h", u"8443", u"/app/static/inituser.page"), u"https://h:8443/app/");
  // An empty port leaves out the ":" as well.
  EXPECT_EQ(TArvUri::ComposeBaseURL(u"https", u"h", u"", u"/static/inituser.page"), u"https://h/");
  // Without a protocol no base can be built, so the result is empty.
  EXPECT_EQ(TArvUri::ComposeBaseURL(u"", u"h", u"", u"/a"), u"");
}

// Endpoint builders return paths relative to the base URL, with no leading "/". A box id of zero
// or below means the top level, "safe/boxes", and a positive id means that box's children. Query
// values are percent-encoded, so "&", "=", "#", "+", "%" and "?" in a name cannot split or end a
// value. The password date keeps its "/" as is. GetQRPath takes a value already run through
// EncodeQrParameter and adds no encoding of its own.
TEST(Uri, EndpointPaths) {
  struct Case {
    std::u16string Path, Expected;
  } cases[] = {
      {TArvUri::GetSafeBoxesPath(0), u"safe/boxes"},
      {TArvUri::GetSafeBoxesPath(-4), u"safe/boxes"},
      {TArvUri::GetSafeBoxesPath(7), u"safe/boxes/7/boxes"},
      {TArvUri::GetRecordsPath(7, true), u"safe/boxes/7/records?fileInfo=true"},
      {TArvUri::GetRecordsPath(7, false), u"safe/boxes/7/records"},
      {TArvUri::GetPasswordsPath(12), u"safe/records/12/passwords"},
      {TArvUri::GetDownloadFilePath(12), u"safe/records/12/download/file"},
      {TArvUri::GetUploadFilePath(12), u"safe/records/12/upload/file"},
      {TArvUri::GetMessagesPath(arvlngCzech), u"public/api/messages/cs"},
      {TArvUri::GetUserConfigPath(u"abc"), u"public/api?code=abc"},
      {TArvUri::GetUserConfigPath(), u"public/api/user/config"},
      {TArvUri::GetGeneratePasswordPath(gtAccessCode), u"public/api/user/generate-password?type=accessCode"},
      {TArvUri::GetGeneratePasswordPath(gtPassword, u"c1"), u"public/api/user/generate-password?code=c1&type=login"},
      {TArvUri::GetSearchPath(u"a/b"), u"safe/search/a/b"},
      {TArvUri::GetWatchPath(3, true, true, false), u"safe/watch/3/disableChangesAll"},
      {TArvUri::GetWatchPath(3, false, false, true), u"safe/watch/3/enableAccesses"},
      {TArvUri::GetStationPasswordPath(u"cfg", u"win", u"PC", u"ann", u"31/05/26"),
       u"private/api/stationPassword?configName=cfg&platform=win&stationName=PC&userName=ann&passwordDate=31/05/26"},
      {TArvUri::GetTicketPasswordPath(u"t", u"s", u"p", u"u"), u"public/api/getPassword?ticket=t&station=s&platform=p&user=u"},
      // Names that would split or end a query value stay one value.
      {TArvUri::GetTicketPasswordPath(u"t#1", u"R&D=2", u"p", u"a+b%?"),
       u"public/api/getPassword?ticket=t%231&station=R%26D%3D2&platform=p&user=a%2Bb%25%3F"},
      {TArvUri::GetAgentPasswordPath(u"A&B", u"win", u"PC", u"ann", u"31/05/26"),
       u"agent/getPassword?configName=A%26B&platform=win&stationName=PC&userName=ann&passwordDate=31/05/26"},
      {TArvUri::GetQRPath(u16(EncodeQrParameter(u"otpauth://x?a=1&b=(2)"))),
       u"public/api/qr?url=otpauth%3A%2F%2Fx%3Fa%3D1%26b%3D%282%29"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Path, c.Expected);
}

// Each encoder leaves its own set of characters bare. EncodeUrlPath keeps "/", "?", "&", "=" and
// "%", and writes a space and non-ASCII letters as percent-encoded UTF-8 bytes, so "é" becomes
// "%C3%A9". EncodeFormValue also encodes "/", ":", "@", ";", brackets and control bytes, but keeps
// "-._!*'()$," and "~". EncodeQrParameter encodes parentheses, "%" and ":". FormBody joins the
// encoded pairs with "&" and gives "" for no pairs.
TEST(Encoders, EachEncodesItsOwnSet) {
  EXPECT_EQ(EncodeUrlPath(u"a b/é?x=1&y=%"), "a%20b/%C3%A9?x=1&y=%");
  EXPECT_EQ(EncodeFormValue(u"a&b=c+d e/f:g@[h]\"#%{|}~`^\\\x01"),
            "a%26b%3Dc%2Bd%20e%2Ff%3Ag%40%5Bh%5D%22%23%25%7B%7C%7D~%60%5E%5C%01");
  EXPECT_EQ(EncodeFormValue(u"safe-._!*'()$,;"), "safe-._!*'()$,%3B");
  EXPECT_EQ(EncodeQrParameter(u"a b%&()/:=?é#"), "a%20b%25%26%28%29%2F%3A%3D%3F%C3%A9#");
  EXPECT_EQ(FormBody({{u"a", u"1"}, {u"b", u"x y"}}), "a=1&b=x%20y");
  EXPECT_EQ(FormBody({}), "");
}

}  // namespace
}  // namespace arcavel
