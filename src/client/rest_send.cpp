// TRESTsend (see rest_send.h).
#include "client/rest_send.h"

#include <algorithm>
#include <mutex>
#include <random>

#include "common/text.h"

namespace arcavel {
namespace {

// Percent-encodes the UTF-8 form of the text: each byte for which inSet returns true becomes "%"
// plus two uppercase hex digits, and every other byte is copied.
template <typename Out, typename InSet>
Out Encode(std::u16string_view text, InSet inSet) {
  static const char kHex[] = "0123456789ABCDEF";
  // The UTF-8 copy is held in secure text because the input may be a password.
  const TSecureString utf8 = Utf16ToUtf8Secure(text);
  Out out;
  // Three output characters per byte is the worst case, so the output is not reallocated while it
  // grows.
  out.reserve(utf8.size() * 3);
  for (char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    if (inSet(b)) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

std::string EncodeUrlPath(std::u16string_view text) {
  // For example, "a b/é" becomes "a%20b/%C3%A9"; "/", "?" and "%" pass through unchanged, so path
  // and query structure stay intact.
  return Encode<std::string>(text, [](unsigned char b) { return b == 0x20 || b >= 0x7F; });
}

TSecureString EncodeFormValue(std::u16string_view text) {
  return Encode<TSecureString>(text, [](unsigned char b) {
    // Letters, digits and "! $ ' ( ) * , - . _ ~" are kept; "&", "=", "+" and the space are
    // encoded, so a value cannot split a field or turn into a different one.
    return b <= 0x20 || b == 0x22 || b == 0x23 || b == 0x25 || b == 0x26 || b == 0x2B || b == 0x2F ||
           (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x5E) || b == 0x60 || (b >= 0x7B && b <= 0x7D) ||
           b >= 0x7F;
  });
}

std::string EncodeQrParameter(std::u16string_view text) {
  return Encode<std::string>(text, [](unsigned char b) {
    // Only the space, "% & ( ) / : = ?" and bytes from 0x7F up are encoded.
    return b == 0x20 || b == 0x25 || b == 0x26 || b == 0x28 || b == 0x29 || b == 0x2F || b == 0x3A || b == 0x3D ||
           b == 0x3F || b >= 0x7F;
  });
}

// Each field becomes "name=value", with the names written as UTF-8 without escaping and the fields
// joined by "&" in iteration order. No fields give an empty body.
TSecureString FormBody(const TFormFields& fields) {
  // Sized first, so the body holding passwords is never reallocated.
  std::vector<TSecureString> parts;
  std::size_t size = 0;
  for (const auto& [name, value] : fields) {
    const std::string key = Utf16ToUtf8(name);
    TSecureString part(key.data(), key.size());
    part += '=';
    part += EncodeFormValue(View(value));
    // The extra byte per part makes room for the "&" separators, one more than the joined body
    // needs.
    size += part.size() + 1;
    parts.push_back(std::move(part));
  }
  TSecureString body;
  body.reserve(size);
  for (const auto& part : parts) {
    if (!body.empty()) body.push_back('&');
    body += part;
  }
  return body;
}

// The transport comes from the factory once and lives as long as this object.
TRESTsend::TRESTsend(IHttpTransportFactory& transports, std::u16string_view accessCode)
    : FTransport(transports.CreateTransport()), FAccessCode(accessCode.data(), accessCode.size()) {}

TRESTsend::~TRESTsend() = default;

void TRESTsend::SetAccessCode(std::u16string_view code) {
  // The old code is wiped before the new one is stored.
  WipeString(FAccessCode);
  FAccessCode.assign(code.data(), code.size());
}

// Must run before every Send: it drops the previous exchange's document, headers, body and stream
// pointers.
void TRESTsend::PrepareRequest(TSecureBytes* response, bool useAccessCode) {
  FExchange.Document.clear();
  FExchange.Headers.clear();
  FExchange.Body = {};
  FExchange.Source = nullptr;
  FExchange.Sink = nullptr;
  FExchange.SinkExactBytes = -1;
  FExchange.SinkMaxBytes = 0;
  // The text/plain request is one-shot: the flag is cleared here, so the next request asks for
  // JSON again.
  if (FTextResponse) {
    FExchange.Headers.push_back({"Accept", "text/plain"});
    FTextResponse = false;
  } else {
    FExchange.Headers.push_back({"Accept", "application/json"});
  }
  // The access code is sent form-encoded, and only when the request asks for it and a code is set.
  if (useAccessCode && !AccessCode().empty())
    FExchange.Headers.push_back({"ARV-Access-Code", EncodeFormValue(View(AccessCode()))});
  if (response != nullptr) response->clear();
}

bool TRESTsend::Send(const char* method, std::u16string_view uri, TSecureBytes* response) {
  FExchange.Method = method;
  FExchange.Url = EncodeUrlPath(uri);
  // Methods that clear FMimeType send no Content-Type header.
  if (!FMimeType.empty()) FExchange.Headers.push_back({"Content-Type", TSecureString(FMimeType.data(), FMimeType.size())});
  FExchange.Monitor = FMonitor;
  const auto now = std::chrono::steady_clock::now();
  // After a timeout, requests fail at once, without contacting the server, until the pause ends.
  // With a 3000 ms pause, every request in the following three seconds returns the stored reason.
  if (now < FUnansweredUntil) {
    // The server did not answer a moment ago: not asked again yet.
    WipeString(FBody);
    FExchange.Body = {};
    FExchange.Headers.clear();
    FExchange.ResultCode = 0;
    FExchange.LastError = kSocketTimedOut;
    FExchange.LastErrorDesc = FUnansweredReason + " (not asked again for a few seconds)";
    return false;
  }
  FTransport->Configure(FSettings);
  const bool ok = FTransport->Perform(FExchange);
  // Only a timeout starts a pause, and only when a pause is configured; any success ends it, while
  // other failures leave it as it was.
  if (!ok && FExchange.LastError == kSocketTimedOut && FSettings.UnansweredPauseMs > 0) {
    FUnansweredUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(FSettings.UnansweredPauseMs);
    FUnansweredReason = FExchange.LastErrorDesc;
  } else if (ok) {
    FUnansweredUntil = {};
  }
  // The body and headers may hold secrets (a password form, a record, the
  // access code): gone once sent.
  WipeString(FBody);
  FExchange.Body = {};
  FExchange.Headers.clear();
  // The answer is handed over, not copied: a long listing is held once.
  if (ok && response != nullptr) response->swap(FExchange.Document);
  return ok;
}

bool TRESTsend::Get(std::u16string_view uri, TSecureBytes* response, bool useAccessCode) {
  PrepareRequest(response, useAccessCode);
  FMimeType.clear();
  return Send("GET", uri, response);
}

bool TRESTsend::Handshake(std::u16string_view uri) {
  PrepareRequest(nullptr, false);
  FMimeType.clear();
  // ConnectOnly is on for this single send only and is reset afterwards, so later requests send
  // normally.
  FExchange.ConnectOnly = true;
  const bool ok = Send("GET", uri, nullptr);
  FExchange.ConnectOnly = false;
  return ok;
}

// The document is not handed back to the caller.
bool TRESTsend::GetPage(std::u16string_view uri) {
  PrepareRequest(nullptr, true);
  FMimeType.clear();
  return Send("GET", uri, nullptr);
}

bool TRESTsend::Post(std::u16string_view uri, std::string_view json, TSecureBytes* response) {
  PrepareRequest(response, true);
  FBody.assign(json.data(), json.size());
  FExchange.Body = FBody;
  FMimeType = "application/json";
  return Send("POST", uri, response);
}

bool TRESTsend::Post(std::u16string_view uri, const TFormFields& fields, TSecureBytes* response) {
  PrepareRequest(response, true);
  FBody = FormBody(fields);
  FExchange.Body = FBody;
  FMimeType = "application/x-www-form-urlencoded";
  return Send("POST", uri, response);
}

bool TRESTsend::Put(std::u16string_view uri, std::string_view json, TSecureBytes* response, bool useAccessCode) {
  PrepareRequest(response, useAccessCode);
  FBody.assign(json.data(), json.size());
  FExchange.Body = FBody;
  FMimeType = "application/json";
  return Send("PUT", uri, response);
}

bool TRESTsend::Delete(std::u16string_view uri, TSecureBytes* response) {
  PrepareRequest(response, true);
  FMimeType.clear();
  return Send("DELETE", uri, response);
}

bool TRESTsend::Options(std::u16string_view uri, const TFormFields* fields, TSecureBytes* response, bool postUrl) {
  PrepareRequest(response, true);
  if (fields != nullptr) {
    FBody = FormBody(*fields);
    FExchange.Body = FBody;
  }
  // An OPTIONS request without form fields sends no Content-Type unless postUrl asks for the form
  // type.
  FMimeType = postUrl || fields != nullptr ? "application/x-www-form-urlencoded" : "";
  return Send("OPTIONS", uri, response);
}

bool TRESTsend::GetFile(std::u16string_view uri, const TFormFields* fields, TSecureBytes* response, IBodySink* sink,
                        std::int64_t exactBytes, std::uint64_t maxBytes) {
  // A POST whose answer can stream into sink, limited by exactBytes and maxBytes. The response
  // buffer is not cleared before sending.
  PrepareRequest(nullptr, true);
  FBody = fields != nullptr ? FormBody(*fields) : TSecureString();
  FExchange.Body = FBody;
  FExchange.Sink = sink;
  FExchange.SinkExactBytes = exactBytes;
  FExchange.SinkMaxBytes = maxBytes;
  FMimeType = "application/x-www-form-urlencoded";
  return Send("POST", uri, response);
}

std::string TRESTsend::MultipartBoundary() {
  // The generator is seeded once and shared by all callers, so the mutex serialises the draws.
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> guard(mutex);
  std::uniform_int_distribution<std::uint32_t> draw(0, 2147483645u);
  char buf[16];
  // Eight uppercase hex digits followed by a fixed suffix make the boundary.
  std::snprintf(buf, sizeof buf, "%08X", draw(generator));
  return std::string(buf) + "_Synapse_boundary";
}

namespace {

// A multipart header value in quotes: a quotation mark, CR or LF would end
// the value or the header line early, so they travel percent-encoded.
std::string QuotedHeaderValue(std::u16string_view text) {
  std::string out;
  for (char c : Utf16ToUtf8(text)) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out.push_back(c);
  }
  return out;
}

// The multipart body around a content that comes from a source: head, the
// source's bytes, tail.
class TMultipartSource final : public IBodySource {
 public:
  // The content is referenced, not owned, so it must outlive this object.
  TMultipartSource(std::string head, IBodySource& content, std::string tail)
      : FHead(std::move(head)), FContent(content), FTail(std::move(tail)) {}
  // The size is the sum of head, content and tail, so it is right only if the content reports its
  // own size correctly.
  std::uint64_t Size() const override { return FHead.size() + FContent.Size() + FTail.size(); }
  // Starts again from the head and rewinds the content too, so the body can be sent again.
  void Rewind() override {
    FContent.Rewind();
    FStage = 0;
    FOffset = 0;
  }
  // Stages go head (0), content (1), tail (2), done (3). A read that returns nothing moves to the
  // next stage, so the buffer is filled across stage boundaries until n bytes are in it or the
  // body ends.
  std::size_t Read(char* buffer, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      std::size_t got = 0;
      if (FStage == 0) got = Take(FHead, buffer + done, n - done);
      else if (FStage == 1) got = FContent.Read(buffer + done, n - done);
      else if (FStage == 2) got = Take(FTail, buffer + done, n - done);
      else break;
      if (got == 0) {
        ++FStage;
        FOffset = 0;
        continue;
      }
      done += got;
    }
    return done;
  }

 private:
  std::size_t Take(const std::string& part, char* buffer, std::size_t n) {
    // Copies from where the last call stopped; FOffset is reset when the stage changes.
    const std::size_t got = std::min(n, part.size() - FOffset);
    part.copy(buffer, got, FOffset);
    FOffset += got;
    return got;
  }
  std::string FHead;
  IBodySource& FContent;
  std::string FTail;
  int FStage = 0;
  std::size_t FOffset = 0;
};

}  // namespace

bool TRESTsend::PostFile(std::u16string_view uri, std::u16string_view fieldName, std::u16string_view fileName,
                         std::string_view content, TSecureBytes* response, IBodySource* source) {
  PrepareRequest(nullptr, true);
  const std::string boundary = MultipartBoundary();
  const std::string head = "--" + boundary + "\r\n" + "content-disposition: form-data; name=\"" +
                           QuotedHeaderValue(fieldName) + "\"; filename=\"" + QuotedHeaderValue(fileName) + "\"\r\n" +
                           "Content-Type: Application/octet-string\r\n\r\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  FMimeType = "multipart/form-data; boundary=" + boundary;
  // The streaming wrapper lives only until Send returns, which is why Source is reset to null
  // right after.
  std::unique_ptr<TMultipartSource> streamed;
  if (source != nullptr) {
    streamed = std::make_unique<TMultipartSource>(head, *source, tail);
    streamed->Rewind();
    FExchange.Source = streamed.get();
  } else {
    // Head, content and tail are put into one buffer reserved for the full size, so content that
    // holds secrets is never reallocated.
    FBody.reserve(head.size() + content.size() + tail.size());
    FBody.assign(head.data(), head.size());
    FBody.append(content.data(), content.size());
    FBody.append(tail.data(), tail.size());
    FExchange.Body = FBody;
  }
  const bool ok = Send("POST", uri, response);
  FExchange.Source = nullptr;
  return ok;
}

// A saved read timeout greater than zero is put back, and the saved value is then zeroed, so a
// second call changes nothing.
void TRESTsend::RestoreTraffic() {
  if (FStoreTimeout > 0) FSettings.ReadTimeoutMs = FStoreTimeout;
  FStoreTimeout = 0;
}

}  // namespace arcavel
