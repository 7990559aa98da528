// Base addresses and endpoint paths (see uri.h).
#include "client/uri.h"

#include <algorithm>

#include "common/text.h"

namespace arcavel {

// Indexes 0 to 3 give "en", "cs", "de" and "fr"; any other value falls back to "en".
std::u16string LanguageCode(TArvLanguage language) {
  static const char16_t* const kCodes[] = {u"en", u"cs", u"de", u"fr"};
  const int index = static_cast<int>(language);
  return kCodes[(index >= 0 && index < 4) ? index : 0];
}

namespace {
// Each character found in reserved becomes "%" plus two hex digits of its low byte, so "a/b" with
// "/" reserved gives "a%2Fb"; every other character, non-ASCII included, is copied unchanged.
std::u16string Escape(std::u16string_view text, std::u16string_view reserved) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  for (char16_t c : text) {
    if (reserved.find(c) == std::u16string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back(u'%');
      out.push_back(kHex[(c >> 4) & 15]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}
}  // namespace

// "%" is in the set, so text that is already escaped is escaped again: "50%" gives "50%25".
std::u16string EscapePathSegment(std::u16string_view text) { return Escape(text, u"/?#%\\"); }
// "a&b=c" gives "a%26b%3Dc"; spaces and "/" pass through unchanged.
std::u16string EscapeQueryValue(std::u16string_view text) { return Escape(text, u"&=#%+?"); }

// Every field of parts is reset first, so fields that are absent from url come back empty.
std::u16string TArvUri::ParseURL(std::u16string_view url, TUrlParts& parts) {
  parts = TUrlParts{};
  std::u16string_view rest = url;
  // A protocol is a name (a letter, then letters, digits, "+", "-", ".")
  // before the first "/": a "://" further on belongs to the path or the query
  // ("vault/login?next=https://other"), and "://host" or "a:1://" name none.
  const auto isScheme = [](std::u16string_view name) {
    if (name.empty() || !((name[0] >= u'a' && name[0] <= u'z') || (name[0] >= u'A' && name[0] <= u'Z'))) return false;
    return std::all_of(name.begin(), name.end(), [](char16_t c) {
      return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
             c == u'-' || c == u'.';
    });
  };
  if (const auto scheme = url.find(u"://"); scheme != std::u16string_view::npos && isScheme(url.substr(0, scheme))) {
    parts.Protocol = url.substr(0, scheme);
    rest = url.substr(scheme + 3);
  }
  // The user part ends at the last "@" before the path: a password may hold
  // "@" itself, a host never does.
  const auto slash = rest.find(u'/');
  // Only the text before the first "/" is searched, from its end: "user:p@ss@host/x" gives User
  // "user" and Pass "p@ss". The first ":" splits user from password, so a password may hold ":"
  // but a user name cannot.
  const auto at = rest.substr(0, slash).rfind(u'@');
  if (at != std::u16string_view::npos) {
    const std::u16string_view credentials = rest.substr(0, at);
    if (const auto colon = credentials.find(u':'); colon != std::u16string_view::npos) {
      parts.User = credentials.substr(0, colon);
      parts.Pass = credentials.substr(colon + 1);
    } else {
      parts.User = credentials;
    }
    rest = rest.substr(at + 1);
  }
  std::u16string_view hostPart = rest;
  std::u16string_view tail;
  if (const auto s = rest.find(u'/'); s != std::u16string_view::npos) {
    hostPart = rest.substr(0, s);
    tail = rest.substr(s + 1);
  }
  // The host is taken from inside the brackets, and a port only when ":" follows "]" directly;
  // without a "]", everything after "[" becomes the host.
  if (!hostPart.empty() && hostPart.front() == u'[') {
    const auto close = hostPart.find(u']');
    parts.Bracketed = true;
    parts.Host = hostPart.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1);
    if (close != std::u16string_view::npos && close + 1 < hostPart.size() && hostPart[close + 1] == u':')
      parts.Port = hostPart.substr(close + 2);
  } else if (const auto colon = hostPart.find(u':'); colon != std::u16string_view::npos) {
    parts.Host = hostPart.substr(0, colon);
    parts.Port = hostPart.substr(colon + 1);
  } else {
    parts.Host = hostPart;
  }
  const std::u16string result = u"/" + std::u16string(tail);
  if (const auto q = tail.find(u'?'); q != std::u16string_view::npos) {
    parts.Path = u"/" + std::u16string(tail.substr(0, q));
    parts.Param = tail.substr(q + 1);
  } else {
    parts.Path = result;
  }
  if (parts.Host.empty()) parts.Host = u"localhost";
  return result;
}

std::u16string TArvUri::PrepareURL(std::u16string_view url, bool addProtocol, bool addPort, bool secure) {
  if (url.empty()) return {};
  TUrlParts parts;
  const std::u16string pathAndQuery = ParseURL(url, parts);
  if (parts.Protocol.empty() && addProtocol) parts.Protocol = secure ? u"https" : u"http";
  if (parts.Port.empty() && addPort) parts.Port = secure ? u"443" : u"80";
  std::u16string result;
  if (!parts.Protocol.empty()) result = parts.Protocol + u"://";
  // A host that was bracketed gets its brackets back, so an IPv6 literal is not read as host:port.
  result += parts.Bracketed ? u"[" + parts.Host + u"]" : parts.Host;
  if (!parts.Port.empty()) result += u":" + parts.Port;
  result += pathAndQuery;
  // Guarantees the trailing "/" to which endpoint paths are appended: "h/a" becomes "h/a/".
  if (!result.empty() && result.back() != u'/') result.push_back(u'/');
  return result;
}

std::u16string TArvUri::ComposeBaseURL(std::u16string_view protocol, std::u16string_view host,
                                       std::u16string_view port, std::u16string_view path) {
  std::u16string base;
  if (!protocol.empty() && !host.empty()) {
    base = std::u16string(protocol) + u"://" + std::u16string(host);
    if (!port.empty()) base += u":" + std::u16string(port);
  }
  if (const auto page = path.find(u"/static/inituser.page"); page != std::u16string_view::npos && page > 0)
    base += path.substr(0, page);
  // With an empty protocol and the same path, the result is just "/vault/"; with no usable part at
  // all, it is empty.
  if (!base.empty() && base.back() != u'/') base.push_back(u'/');
  return base;
}

std::u16string TArvUri::GetMessagesPath(TArvLanguage language) { return u"public/api/messages/" + LanguageCode(language); }

std::u16string TArvUri::GetUserConfigPath(std::u16string_view userCode) {
  // A non-empty code is appended as given, without escaping.
  return userCode.empty() ? u"public/api/user/config" : u"public/api?code=" + std::u16string(userCode);
}

std::u16string TArvUri::GetQRPath(std::u16string_view encodedUrl) {
  return u"public/api/qr?url=" + std::u16string(encodedUrl);
}

std::u16string TArvUri::GetInitUserPath(std::u16string_view invitationQuery) {
  return u"public/api/inituser?" + std::u16string(invitationQuery);
}

std::u16string TArvUri::GetGeneratePasswordPath(TGenerationType type, std::u16string_view userCode) {
  // gtPassword gives "login"; every other type gives "accessCode". When a code is given, it goes
  // before the type.
  const std::u16string kind = type == gtPassword ? u"login" : u"accessCode";
  if (userCode.empty()) return GetRatePasswordPath() + u"?type=" + kind;
  return GetRatePasswordPath() + u"?code=" + std::u16string(userCode) + u"&type=" + kind;
}

std::u16string TArvUri::GetSafeBoxesPath(std::int32_t boxId) {
  // A boxId of zero or less lists the top-level boxes; 7 gives "safe/boxes/7/boxes".
  return boxId <= 0 ? u"safe/boxes" : u"safe/boxes/" + IntToStr(boxId) + u"/boxes";
}

std::u16string TArvUri::GetSafeBoxPath(std::int32_t boxId) { return u"safe/boxes/" + IntToStr(boxId); }

std::u16string TArvUri::GetRecordsPath(std::int32_t boxId, bool withFileInfo) {
  return u"safe/boxes/" + IntToStr(boxId) + (withFileInfo ? u"/records?fileInfo=true" : u"/records");
}

std::u16string TArvUri::GetAddRecordPath(std::int32_t boxId) { return u"safe/boxes/" + IntToStr(boxId) + u"/records"; }
std::u16string TArvUri::GetRecordPath(std::int32_t recordId) { return u"safe/records/" + IntToStr(recordId); }
std::u16string TArvUri::GetPasswordsPath(std::int32_t recordId) { return GetRecordPath(recordId) + u"/passwords"; }
std::u16string TArvUri::GetDownloadFilePath(std::int32_t recordId) { return GetRecordPath(recordId) + u"/download/file"; }
std::u16string TArvUri::GetUploadFilePath(std::int32_t recordId) { return GetRecordPath(recordId) + u"/upload/file"; }

std::u16string TArvUri::GetExternalFileParamsPath(std::int32_t boxId) {
  return u"safe/boxes/" + IntToStr(boxId) + u"/generateExternalFileParams";
}

// The text is appended unescaped, so any escaping is left to the caller; the same holds for the
// note search below.
std::u16string TArvUri::GetSearchPath(std::u16string_view text) { return u"safe/search/" + std::u16string(text); }

std::u16string TArvUri::GetSearchByNotePath(std::u16string_view text) {
  return u"safe/searchIdsByNote/" + std::u16string(text);
}

// Box 3, with watchChanges, withRecords and enable all set, gives "safe/watch/3/enableChangesAll".
std::u16string TArvUri::GetWatchPath(std::int32_t boxId, bool watchChanges, bool withRecords, bool enable) {
  std::u16string name = std::u16string(enable ? u"enable" : u"disable") + (watchChanges ? u"Changes" : u"Accesses");
  if (withRecords) name += u"All";
  return u"safe/watch/" + IntToStr(boxId) + u"/" + name;
}

std::u16string TArvUri::GetStationsPath(std::u16string_view configuration) {
  return u"private/api/agentConfigs/" + std::u16string(configuration) + u"/stations";
}

namespace {
// All five values are escaped and always sent in this fixed order; an empty value still produces
// its name followed by "=".
std::u16string PasswordQuery(std::u16string_view configName, std::u16string_view platform,
                             std::u16string_view stationName, std::u16string_view userName,
                             std::u16string_view date) {
  return u"configName=" + EscapeQueryValue(configName) + u"&platform=" + EscapeQueryValue(platform) +
         u"&stationName=" + EscapeQueryValue(stationName) + u"&userName=" + EscapeQueryValue(userName) +
         u"&passwordDate=" + EscapeQueryValue(date);
}
}  // namespace

std::u16string TArvUri::GetAgentPasswordPath(std::u16string_view configName, std::u16string_view platform,
                                             std::u16string_view stationName, std::u16string_view userName,
                                             std::u16string_view date) {
  return u"agent/getPassword?" + PasswordQuery(configName, platform, stationName, userName, date);
}

std::u16string TArvUri::GetStationPasswordPath(std::u16string_view configName, std::u16string_view platform,
                                               std::u16string_view stationName, std::u16string_view userName,
                                               std::u16string_view date) {
  return u"private/api/stationPassword?" + PasswordQuery(configName, platform, stationName, userName, date);
}

std::u16string TArvUri::GetTicketPasswordPath(std::u16string_view ticket, std::u16string_view station,
                                              std::u16string_view platform, std::u16string_view user) {
  // The ticket form uses its own four parameter names, and each value is escaped.
  return u"public/api/getPassword?ticket=" + EscapeQueryValue(ticket) + u"&station=" + EscapeQueryValue(station) +
         u"&platform=" + EscapeQueryValue(platform) + u"&user=" + EscapeQueryValue(user);
}

}  // namespace arcavel
