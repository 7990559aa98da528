// TArvUri: the server's base address (splitting and normalising it) and the
// relative path of every REST endpoint the client calls.
#pragma once

#include <cstdint>
#include <string>

namespace arcavel {

enum TGenerationType { gtPassword, gtAccessCode };
enum TArvLanguage { arvlngEnglish, arvlngCzech, arvlngGermany, arvlngFrance };
// "en", "cs", "de", "fr".
std::u16string LanguageCode(TArvLanguage language);

struct TUrlParts {
  std::u16string Protocol, User, Pass, Host, Port, Path, Param;
  // Whether the host was written in brackets (an IPv6 literal).
  bool Bracketed = false;
};

// Text typed by a user placed inside an address: the characters that would
// split or end a path segment (or a query value) are percent-encoded; the
// rest is encoded with the whole address when it is sent.
std::u16string EscapePathSegment(std::u16string_view text);
std::u16string EscapeQueryValue(std::u16string_view text);

class TArvUri {
 public:
  // Splits an address; returns "/" + everything after the host part.
  static std::u16string ParseURL(std::u16string_view url, TUrlParts& parts);
  // Normalises a base address: adds a protocol, optionally a port, drops user
  // and password, keeps IPv6 brackets, ends with "/". An address without a
  // protocol always gets https (also host:port): a password vault never
  // speaks plain HTTP unless the address says "http://".
  static std::u16string PrepareURL(std::u16string_view url, bool addProtocol, bool addPort, bool secure);
  // The base address from the parts of an invitation address.
  static std::u16string ComposeBaseURL(std::u16string_view protocol, std::u16string_view host,
                                       std::u16string_view port, std::u16string_view path);

  static std::u16string GetLoginPath() { return u"api/login"; }
  static std::u16string GetCertLoginPath() { return u"api/certlogin"; }
  static std::u16string GetLoginStatusPath() { return u"public/api/loginStatus"; }
  static std::u16string GetStatusPath() { return u"public/api/status"; }
  static std::u16string GetMessagesPath(TArvLanguage language);
  static std::u16string GetUserConfigPath(std::u16string_view userCode = u"");
  static std::u16string GetSecondFactorPath() { return u"api/user/secondfactor"; }
  static std::u16string GetSecondFactorRegPath() { return u"api/user/secondfactor-reg"; }
  // The argument is inserted as it is: the caller encodes it with EncodeQrParameter.
  static std::u16string GetQRPath(std::u16string_view encodedUrl);
  static std::u16string GetNewAccessCodePath() { return u"api/user/accesscode/new"; }
  static std::u16string GetInitUserPath(std::u16string_view invitationQuery);
  static std::u16string GetGeneratePasswordPath(TGenerationType type, std::u16string_view userCode = u"");
  // Without the query: where a proposed password is rated.
  static std::u16string GetRatePasswordPath() { return u"public/api/user/generate-password"; }
  static std::u16string GetCheckPasswordPath() { return u"public/api/user/generate-password"; }
  static std::u16string GetSafeBoxesPath(std::int32_t boxId);
  static std::u16string GetSafeBoxPath(std::int32_t boxId);
  static std::u16string GetAddBoxPath(std::int32_t boxId) { return GetSafeBoxPath(boxId); }
  static std::u16string GetRecordsPath(std::int32_t boxId, bool withFileInfo);
  static std::u16string GetAddRecordPath(std::int32_t boxId);
  static std::u16string GetRecordPath(std::int32_t recordId);
  static std::u16string GetPasswordsPath(std::int32_t recordId);
  static std::u16string GetDownloadFilePath(std::int32_t recordId);
  static std::u16string GetUploadFilePath(std::int32_t recordId);
  static std::u16string GetFileSizeLimitPath() { return u"safe/fileSizeLimit"; }
  static std::u16string GetExternalFileParamsPath(std::int32_t boxId);
  static std::u16string GetSearchPath(std::u16string_view text);
  static std::u16string GetSearchByNotePath(std::u16string_view text);
  // watchChanges: changes (else accesses); withRecords: the "All" variant.
  static std::u16string GetWatchPath(std::int32_t boxId, bool watchChanges, bool withRecords, bool enable);
  static std::u16string GetConfigurationsPath() { return u"private/api/agentConfigs"; }
  static std::u16string GetStationsPath(std::u16string_view configuration);
  static std::u16string GetAgentPasswordPath(std::u16string_view configName, std::u16string_view platform,
                                             std::u16string_view stationName, std::u16string_view userName,
                                             std::u16string_view date);
  static std::u16string GetStationPasswordPath(std::u16string_view configName, std::u16string_view platform,
                                               std::u16string_view stationName, std::u16string_view userName,
                                               std::u16string_view date);
  static std::u16string GetTicketPasswordPath(std::u16string_view ticket, std::u16string_view station,
                                              std::u16string_view platform, std::u16string_view user);
  static std::u16string GetAboutPath() { return u"static/about.page"; }
};

}  // namespace arcavel
