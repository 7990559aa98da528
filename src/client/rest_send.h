// TRESTsend: the one object through which a client talks HTTP to the
// server. It adds what every REST request needs: the Accept header, the
// access-code header, percent-encoding of the address, the three body forms
// (raw JSON, form fields, one multipart file) and copying the answer into the
// caller's buffer. It never interprets a status or a body.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/secure.h"
#include "platform/ports/http_transport.h"

namespace arcavel {

// A name=value list of form fields, in order. Values may be passwords and
// codes: they are secure text, and so is every encoding of them.
using TFormFields = std::vector<std::pair<std::u16string, TSecureText>>;
inline TSecureText FormValue(std::u16string_view value) { return TSecureText(value.data(), value.size()); }

// Percent-encoders: the text as UTF-8, each byte of the encoder's set as
// "%" + two upper-case hex digits.
std::string EncodeUrlPath(std::u16string_view text);
TSecureString EncodeFormValue(std::u16string_view text);
std::string EncodeQrParameter(std::u16string_view text);
// The form body: name=EncodeFormValue(value) joined by "&".
TSecureString FormBody(const TFormFields& fields);
// Wipes the values (passwords, codes) and empties the form.
inline void WipeForm(TFormFields& form) {
  for (auto& field : form) WipeString(field.second);
  form.clear();
}

class TRESTsend {
 public:
  TRESTsend(IHttpTransportFactory& transports, std::u16string_view accessCode);
  ~TRESTsend();
  TRESTsend(const TRESTsend&) = delete;
  TRESTsend& operator=(const TRESTsend&) = delete;

  // Settings of the connection (pushed into the transport before each request).
  TTransportSettings& Settings() { return FSettings; }
  // The code sent: the source's current value when one is set (the owning
  // client's field, read as each request is built), else the stored copy.
  const TSecureText& AccessCode() const { return FAccessCodeSource != nullptr ? *FAccessCodeSource : FAccessCode; }
  void SetAccessCode(std::u16string_view code);
  void SetAccessCodeSource(const TSecureText* source) { FAccessCodeSource = source; }
  bool TextResponse() const { return FTextResponse; }
  void SetTextResponse(bool value) { FTextResponse = value; }
  std::int32_t StoreTimeout() const { return FStoreTimeout; }
  void SetStoreTimeout(std::int32_t value) { FStoreTimeout = value; }
  void SetMonitor(ITransferMonitor* monitor) { FMonitor = monitor; }

  bool Get(std::u16string_view uri, TSecureBytes* response, bool useAccessCode);
  bool GetPage(std::u16string_view uri);
  bool Post(std::u16string_view uri, std::string_view json, TSecureBytes* response);
  bool Post(std::u16string_view uri, const TFormFields& fields, TSecureBytes* response);
  bool Put(std::u16string_view uri, std::string_view json, TSecureBytes* response, bool useAccessCode);
  bool Delete(std::u16string_view uri, TSecureBytes* response);
  bool Options(std::u16string_view uri, const TFormFields* fields, TSecureBytes* response, bool postUrl);
  // POST of form fields whose answer replaces response (or goes to sink).
  // A file's content into sink (or response); exactBytes (when 0 or more)
  // and maxBytes (when more than 0) bound what a 200 answer may be.
  bool GetFile(std::u16string_view uri, const TFormFields* fields, TSecureBytes* response, IBodySink* sink = nullptr,
               std::int64_t exactBytes = -1, std::uint64_t maxBytes = 0);
  // POST of one multipart part holding the content (or what source yields).
  bool PostFile(std::u16string_view uri, std::u16string_view fieldName, std::u16string_view fileName,
                std::string_view content, TSecureBytes* response, IBodySource* source = nullptr);
  // Connects to the address's server (TLS handshake and certificate
  // checks included) without sending a request.
  bool Handshake(std::u16string_view uri);
  void RestoreTraffic();

  // The last exchange.
  int ResultCode() const { return FExchange.ResultCode; }
  const std::string& ResultString() const { return FExchange.ResultString; }
  const TSecureBytes& Document() const { return FExchange.Document; }
  // Wipes the last answer once it was read: an answer may carry a record's
  // secrets, which must not stay in memory until the next request.
  void ForgetAnswer() { WipeString(FExchange.Document); }
  int LastError() const { return FExchange.LastError; }
  const std::string& LastErrorDesc() const { return FExchange.LastErrorDesc; }
  const std::string& MimeType() const { return FMimeType; }
  std::string ServerCertificateSha1() const { return FTransport->ServerCertificateSha1(); }

  static std::string MultipartBoundary();

 private:
  void PrepareRequest(TSecureBytes* response, bool useAccessCode);
  bool Send(const char* method, std::u16string_view uri, TSecureBytes* response);

  std::unique_ptr<IHttpTransport> FTransport;
  TTransportSettings FSettings;
  TSecureText FAccessCode;
  const TSecureText* FAccessCodeSource = nullptr;
  bool FTextResponse = false;
  std::int32_t FStoreTimeout = 0;
  std::string FMimeType;
  ITransferMonitor* FMonitor = nullptr;
  THttpExchange FExchange;
  TSecureString FBody;
  // Until when requests fail at once because the server did not answer the
  // last one in time, and what that failure said.
  std::chrono::steady_clock::time_point FUnansweredUntil{};
  std::string FUnansweredReason;
};

}  // namespace arcavel
