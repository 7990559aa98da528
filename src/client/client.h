// TArvClient: the server client of one session. This part holds the user's
// standing with the server: signing in with a password or a client
// certificate, the second factor, the access code that guards secret fields,
// the sign-in and server status, the user's configuration, and the recovery
// that runs when a request is refused because the sign-in or the access code
// is no longer valid.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/client_context.h"
#include "client/errors.h"
#include "client/rest_send.h"
#include "client/uri.h"
#include "common/dates.h"
#include "common/integer_list.h"
#include "model/object_list.h"
#include "model/safe_box.h"
#include "model/record.h"
#include "model/search_result.h"

namespace arcavel {

struct TRequirements {
  std::int32_t MinLength = 0, MinUpper = 0, MinLower = 0, MinDigits = 0, MinSpecials = 0;
  double MinEntropy = 0;
};

struct TArvVersion {
  std::int32_t Version = 1, Revision = 0, Build = 0;
  std::int64_t Encoded = 1000000;
};

enum TWhatWipe { wipPassword, wipAccessCode };

// The server's rating of a proposed password or access code.
struct TCheckPasswordResult {
  std::int32_t Len = 0;
  std::u16string TimeToCrackOffline, TimeToCrackOnline;
  std::int64_t SecondsToCrackOffline = 0, SecondsToCrackOnline = 0;
  double Entropy = 0;
  std::int32_t LowerCaseCount = 0, UpperCaseCount = 0, DigitCount = 0, SpecialCharCount = 0;
  bool LowerCaseBad = false, UppercaseBad = false, DigitsBad = false, SpecialBad = false, EntropyBad = false;
  void Clear() { *this = TCheckPasswordResult{}; }
  bool Passed() const { return !LowerCaseBad && !UppercaseBad && !DigitsBad && !SpecialBad && !EntropyBad; }
};

class TArvClient : public TArvUri, public TArvErrorState {
 public:
  // Each returns true to continue.
  using TLoginGetCertificate = std::function<bool(TSecureBytes& certificate)>;
  using TLoginUserCallback = std::function<bool(const std::u16string& baseUrl, const std::u16string& domain,
                                                const std::u16string& userName, TSecureText& password)>;
  using TGetAccessCodeCallback = std::function<bool(TSecureText& accessCode, bool invalid)>;
  using TClientCheckSecondFactor = std::function<bool(TArvClient& client)>;

  TArvClient(TArvClientContext& context, std::u16string_view baseUrl = u"", TArvLanguage language = arvlngEnglish);
  TArvClient(TArvClientContext& context, std::u16string_view baseUrl, std::u16string_view userName,
             std::u16string_view password, std::u16string_view accessCode, std::u16string_view domain,
             TArvLanguage language);
  ~TArvClient() override;
  TArvClient(const TArvClient&) = delete;
  TArvClient& operator=(const TArvClient&) = delete;

  // Account self-service. The invitation operations take the address of an
  // invitation (with its one-time user code) and work before any sign-in;
  // with checkBase an invitation for another server fails with code -1.
  bool RegisterSecondFactor(std::u16string& secretKeyUri, std::u16string_view securityKey,
                            std::u16string_view issuer = u"", std::u16string_view userName = u"",
                            std::u16string_view domain = u"");
  bool GetSecondFactorQR(std::u16string_view secretKeyUri, TSecureBytes* pngImage);
  bool SetNewAccessCode(std::u16string_view newAccessCode);
  bool SetPasswordToInvitedUser(std::u16string_view userCodeInUrl, std::u16string_view newPassword, bool checkBase);
  bool GeneratePasswordOrAccCode(TGenerationType type, std::u16string_view userCodeInUrl, TSecureText& generated,
                                 bool checkBase);
  bool CheckPasswordCorrectness(TGenerationType type, std::u16string_view userCodeInUrl, std::u16string_view password,
                                TCheckPasswordResult& result, bool checkBase);

  // Search, watch flags, agent configurations and passwords, about page.
  // Search texts and configuration names are sent as one path segment.
  bool Search(std::u16string_view pattern, TSearchResultList& list);
  bool SearchByNote(std::u16string_view pattern, TIntegerList& list);
  // Sends the box's changed watch flags (none changed: nothing to send).
  bool SetWatched(TArvSafeBox* box, bool withRecords);
  bool GetConfigurations(TArvList& list);
  bool GetStations(TArvList& list, std::u16string_view configName);
  bool GetAgentPassword(std::u16string_view name, std::u16string_view configuration, std::u16string_view platform,
                        std::u16string_view user, TDateTime date, TSecureText& password);
  bool GetStationPassword(std::u16string_view name, std::u16string_view configuration, std::u16string_view platform,
                          std::u16string_view user, TDateTime date, TSecureText& password);
  // A help-desk ticket's password from the server's plain-text answer.
  bool GetTicketPassword(std::u16string_view ticketId, std::u16string_view stationName, std::u16string_view platform,
                         std::u16string_view userName, TSecureText& password);
  // Appends the server's about page (whatever its status) to document.
  bool GetAbout(TSecureBytes* document);

  // Loads the TLS library from folder (the host program's folder when empty;
  // forceInit loads it afresh unless a client lives) and its extra functions;
  // false when a library cannot be loaded, ETlsLibraryError when a function
  // is missing.
  static bool CheckSSL(TArvClientContext& context, std::u16string_view folder, bool forceInit) {
    return context.Tls().CheckSSL(folder, forceInit);
  }
  // Tries the crypto (what = 1) or SSL library file: 0 or the system's error.
  static int CheckSSLLib(TArvClientContext& context, int what, std::u16string& libPath) {
    return context.Tls().CheckSSLLib(what, libPath);
  }
  TArvClientContext& Context() const { return FContext; }

  // Signs in (with a certificate when given); true at once when signed in.
  // forceDisconnect is part of the call's form and changes nothing: a
  // session signed in stays so (Disconnect ends it).
  bool Connect(const TSecureBytes* certificate, bool forceDisconnect);
  void Disconnect(bool wipeStrings);
  bool LoginStatus(bool& authenticated);
  bool Authenticated();
  bool Status(bool loadErrorMessages);
  // Connects to the server (the TLS handshake with the checks of its
  // certificate) and sends nothing: tells whether the server can be reached
  // and trusted before any credential leaves. A refusal leaves the socket's
  // error; ServerCertificateSha1 then names the certificate shown.
  bool Handshake();
  bool GetUserConfiguration(std::u16string_view userCodeInUrl = u"", bool checkBase = false);
  bool SecondFactor(std::u16string_view securityCode, std::u16string_view totpKey = u"");
  void SetAccessCode(std::u16string_view value);
  void SetConnected(bool value);
  // How long a connection and its TLS handshake may take: one bound for
  // every client (the plugin's sessions, arv), a server that never finishes
  // its handshake holds nobody for long.
  static constexpr std::int32_t kConnectTimeoutMs = 3000;
  void SetConnectionTimeout(std::int32_t ms);
  void WipeStrings(std::initializer_list<TWhatWipe> what);
  TArvVersion ArvVersionEncoded() const;

  // Safe boxes and records. The object checks raise EArvObjectError before
  // any request ("Object is nil", "Object.Id = 0", "Object must be Account or
  // Secret Account"); every other failure ends in the error fields.
  bool GetSafeBoxes(std::int32_t boxId, TArvList& list, bool expandAll, bool includeGroupBoxes);
  std::unique_ptr<TArvSafeBox> GetSafeBox(std::int32_t boxId);
  // The records of a box as the listing gives them: never with secret fields
  // or content, whatever secretFields and download say (those come per
  // record, with GetRecord); getFileSizes asks for the files' sizes.
  bool GetRecords(std::int32_t boxId, TArvList& list, bool secretFields, bool download, bool getFileSizes);
  std::unique_ptr<TArvRecord> GetRecord(std::int32_t recordId, bool inclSecretFields, bool download,
                                        ITransferMonitor* monitor = nullptr);
  bool ReadSecretFields(TArvObject* obj, bool download, ITransferMonitor* monitor = nullptr);
  // A record with its secret fields from one answer: read once with the
  // access code (asked for first when none is held), the answer then holding
  // every field. For the records a listing shows as files or certificates,
  // which GetRecord would read twice (without and with the code).
  std::unique_ptr<TArvRecord> GetRecordWithSecrets(std::int32_t recordId);
  // The caller keeps the object (it frees it when it no longer needs it).
  bool Add(std::int32_t boxId, TArvObject* obj, std::int32_t& id, bool forceAdd, ITransferMonitor* monitor = nullptr);
  bool Update(TArvObject* obj, bool uploadFileOrChangePasswords);
  bool UpdatePassword(TArvObject* account);
  bool Delete(TArvObject* obj);
  // The largest file the server stores (-1: it does not say); remembered.
  std::int64_t GetFileSizeLimit();

  // File content: into stream (or the record's own content), or, with a
  // sink, straight to the sink as the bytes arrive. A sink never gets more
  // than the file can be: exactly exactBytes when the listing said the
  // file's size (0 or more; an answer of another length fails), else no
  // more than the largest file the server stores (asked once), else
  // kMaxUnknownDownload.
  bool DownloadFile(TArvObject* obj, TSecureBytes* stream, ITransferMonitor* monitor, IBodySink* sink = nullptr,
                    std::int64_t exactBytes = -1);
  static constexpr std::uint64_t kMaxUnknownDownload = 16ull << 30;
  // The record's own content, else stream, else what source yields.
  bool UploadFile(TArvObject* obj, const TSecureBytes* stream, IBodySource* source = nullptr);
  bool GetExternalFileParams(std::int32_t boxId, std::u16string& key, std::u16string& iv, std::u16string& aad,
                             std::u16string& filePath);

  TRESTsend* HTTP() const { return FHTTP.get(); }
  const std::u16string& BaseURL() const { return FBaseURL; }
  void SetBaseURL(std::u16string_view url) {
    FBaseURL = PrepareURL(url, /*addProtocol=*/true, /*addPort=*/false, /*secure=*/true);
  }
  const std::u16string& Domain() const { return FDomain; }
  void SetDomain(std::u16string_view v) { FDomain = v; }
  const std::u16string& UserName() const { return FUserName; }
  void SetUserName(std::u16string_view v) { FUserName = v; }
  const TSecureText& Password() const { return FPassword; }
  void SetPassword(std::u16string_view v);
  const TSecureText& AccessCode() const { return FAccessCode; }
  bool Connected() const { return FConnected; }
  bool ConnectedByCertificate() const { return FConnectedByCertificate; }
  const std::u16string& ArvProduct() const { return FArvProduct; }
  const std::u16string& ArvApiVersion() const { return FArvApiVersion; }
  std::int64_t ArvGmtTime() const { return FArvGmtTime; }
  const std::u16string& ArvServerTime() const { return FArvServerTime; }
  const std::u16string& ArvVersion() const { return FArvVersion; }
  std::int32_t ConnectionTimeout() const { return FConnectionTimeout; }
  std::int32_t AccessCodeValidityTimoutSec() const { return FAccessCodeValidityTimeoutSec; }
  bool SecondFactorRequired() const { return FSecondFactorRequired; }
  bool HasAccessCode() const { return FHasAccessCode; }
  bool ArvUser() const { return FArvUser; }
  bool ArvAdmin() const { return FArvAdmin; }
  bool CfgAdmin() const { return FCfgAdmin; }
  bool SafeBoxUser() const { return FSafeBoxUser; }
  bool SafeBoxAdmin() const { return FSafeBoxAdmin; }
  bool Auditor() const { return FAuditor; }
  bool MustConfigureSecondFactor() const { return FMustConfigureSecondFactor; }
  const std::u16string& Uid() const { return FUid; }
  const TRequirements& LoginPasswordRequirements() const { return FLoginPasswordRequirements; }
  const TRequirements& AccessCodeRequirements() const { return FAccessCodeRequirements; }
  // Settings of the connection (TLS trust, time-outs) for new request objects.
  TTransportSettings& ConnectionSettings() { return FConnectionSettings; }

  // TLS trust and the client certificate. Each setter stores the value, and
  // (except for the imprint) a non-empty value switches verification on; the
  // live request object takes the change at once.
  bool VerifyCertificate() const { return FConnectionSettings.VerifyCertificate; }
  void SetVerifyCertificate(bool value);
  void SetCertificateFile(std::string_view pemFile);
  void SetCertCAFile(std::string_view caFile);
  void SetCertCA(std::string_view der);
  void SetCertCABytes(std::string_view der);
  void SetPFX(std::string_view pkcs12, std::string_view password = "");
  // The raw 20-byte SHA-1 of the server's leaf certificate (DER) to pin.
  void SetImprint(std::string_view sha1);
  // SHA-1 of the leaf certificate the last TLS connection presented (20
  // raw bytes): what a trust-on-first-use pin would store.
  std::string ServerCertificateSha1() const;

  TLoginGetCertificate OnGetCertificate;
  TLoginUserCallback OnUserLogin;
  TGetAccessCodeCallback OnGetAccessCode;
  TClientCheckSecondFactor OnCheckSecondFactor;
  // Runs before every request is sent (the panel lets an expired access
  // code go here).
  std::function<void()> OnBeforeRequest;

 protected:
  void OnAccessCodeRejected() override { WipeStrings({wipAccessCode}); }

  enum class TMethod { Get, PostForm, PostJson, Put, Delete, Options };
  struct TRequestSpec {
    TMethod Method = TMethod::Get;
    std::u16string Path;
    TFormFields Form;
    TSecureString Json;
    bool UseAccessCode = true;
    bool ClearErrorFirst = true;
  };
  // The request cycle: send, check, recover and repeat; false with the error
  // fields set. Exceptions are the caller's (see Guarded).
  bool Request(const TRequestSpec& spec, TSecureBytes& response);
  // The same cycle for a request the caller sends itself (built anew for each repeat).
  bool RequestWith(const std::function<bool(TRESTsend&)>& send, TSecureBytes& response, bool clearErrorFirst);
  void EnsureHTTP();
  bool Recover();
  void LoadMessagesWhenNeeded(bool reload = false);
  // Applies an invitation address: false (error -1) when checkBase and its
  // host is not part of the base address; otherwise it sets the base address
  // when there is none yet.
  bool ApplyInvitation(std::u16string_view invitation, bool checkBase, TUrlParts& parts);
  // The start of an invitation request: the request object, the message
  // table, and the invitation when one is given (empty: nothing to apply).
  bool BeginInvitationRequest(std::u16string_view invitation, bool checkBase, TUrlParts& parts);
  bool AgentOrStationPassword(bool agent, std::u16string_view name, std::u16string_view configuration,
                              std::u16string_view platform, std::u16string_view user, TDateTime date,
                              TSecureText& password);

 private:
  // The access code is held, or asked for now (false when it could not be had).
  bool EnsureAccessCode();
  // Takes the secret fields of a fetched copy into obj, and wipes the copy.
  static void TakeSecrets(TArvObject& obj, std::unique_ptr<TArvObject> fetched);
  bool RecoverSignIn();
  void ApplyConnectionSettings();
  bool RecoverAccessCode(bool invalid);

  TArvClientContext& FContext;
  std::unique_ptr<TRESTsend> FHTTP;
  std::u16string FBaseURL;
  std::u16string FDomain;
  std::u16string FUserName;
  TSecureText FPassword;
  TSecureText FAccessCode;
  bool FConnected = false;
  bool FConnectedByCertificate = false;
  std::u16string FArvProduct, FArvApiVersion;
  std::int64_t FArvGmtTime = 0;
  std::int64_t FFileSizeLimit = 0;  // 0: not asked yet
  std::u16string FArvServerTime, FArvVersion;
  std::int32_t FConnectionTimeout = kConnectTimeoutMs;
  std::int32_t FAccessCodeValidityTimeoutSec = -1;
  bool FSecondFactorRequired = false;
  bool FHasAccessCode = false;
  bool FArvUser = false, FArvAdmin = false, FCfgAdmin = false, FSafeBoxUser = false, FSafeBoxAdmin = false,
       FAuditor = false;
  bool FMustConfigureSecondFactor = false;
  std::u16string FUid;
  TRequirements FLoginPasswordRequirements;
  TRequirements FAccessCodeRequirements;
  TTransportSettings FConnectionSettings;
  bool FLoginCallbackRuns = false;
  bool FAcCallbackRuns = false;
};

}  // namespace arcavel
