// The exchange with the token's native host (see token_signin.h).
#include "client/token_signin.h"

#include <random>

#include "common/base64.h"
#include "common/text.h"
#include "model/json.h"

namespace arcavel {
namespace {

// The length goes first as four little-endian bytes: a 17-byte JSON text gets the prefix bytes 17,
// 0, 0, 0.
std::string Frame(const std::string& json) {
  const auto n = static_cast<std::uint32_t>(json.size());
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out + json;
}

// Reads the first four bytes as a little-endian length; both callers check that at least four
// bytes are there before calling it.
std::uint32_t AnnouncedLength(const std::string& bytes) {
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  return n;
}

}  // namespace

// Opens the key read-only; a missing key or a missing or empty "api" value gives false.
bool TGrivnService::NativeHostPath(std::u16string& program) const {
  auto key = FRegistry.OpenKey(TRegRoot::HKLM, kGrivnRegistryKey, TRegAccess::Read, false);
  if (!key) return false;
  const auto api = key->ReadString(u"api");
  if (!api || api->empty()) return false;
  const std::size_t cut = api->find_last_of(u"\\/");
  // The folder is what precedes the last "\" or "/" of the api value, and that same delimiter is
  // reused; a value with neither gives "./" plus the file name.
  const std::u16string folder = cut == std::u16string::npos ? u"." : api->substr(0, cut);
  const char16_t delimiter = cut == std::u16string::npos ? u'/' : (*api)[cut];
  // The ".exe" name is tried first; on false, program is left holding the last candidate tried.
  for (const char16_t* name : {u"grivn_native_host.exe", u"grivn_native_host"}) {
    program = folder + delimiter + name;
    if (FFiles.Exists(program)) return true;
  }
  return false;
}

bool TGrivnService::RequestGrivnCertificate(TSecureBytes* certificate, TGrivnCertInfo& info, TGrivnStatus& status,
                                            bool anyStatus, int timeoutMs) {
  std::u16string program;
  if (!NativeHostPath(program)) return false;
  // Seeded once per process; each request then draws a four-digit session id from 1111 to 9999.
  static std::mt19937 random{std::random_device{}()};
  const int sessionId = std::uniform_int_distribution<int>(1111, 9999)(random);
  const std::string request = Frame("{\"sessionId\":" + std::to_string(sessionId) + "}");
  // Read until the announced length is complete; an announcement above the
  // cap ends the exchange at once.
  const auto complete = [](const std::string& out) {
    // Reading stops once the announced length has arrived, or as soon as the prefix announces more
    // than the cap.
    return out.size() >= 4 && (AnnouncedLength(out) > kMaxGrivnReply || out.size() - 4 >= AnnouncedLength(out));
  };
  TProcessRun run = FProcess.Exchange(program, request, kMaxGrivnReply + 4, timeoutMs, complete);
  // Each of these failures returns false with status, info and certificate left unchanged.
  if (!run.Started || run.TimedOut || run.TooLarge || run.Output.size() < 4) return false;
  const std::uint32_t length = AnnouncedLength(run.Output);
  if (length > kMaxGrivnReply || run.Output.size() - 4 < length) return false;
  const TJsonValue reply = TJsonValue::Parse(std::string_view(run.Output).substr(4, length));
  // The raw output is wiped as soon as it has been parsed.
  WipeString(run.Output);
  if (certificate != nullptr) {
    if (const TJsonValue* cert = reply.Find("cert")) {
      const TSecureString text = cert->Text();
      // The certificate is replaced only when "cert" is present and decodes; otherwise it keeps
      // its previous content.
      if (auto der = Base64Decode(std::string_view(text.data(), text.size()))) *certificate = std::move(*der);
    }
  }
  const TJsonValue* value = reply.Find("status");
  const TSecureString text = value != nullptr ? value->Text() : TSecureString();
  const auto number = StrToInt32(Utf8ToUtf16(std::string_view(text.data(), text.size())));
  // A number that names no state counts as disconnected: it is no state the
  // sign-in or the session dialog could act on.
  const std::int32_t code = number.value_or(gvDisconnected);
  // A missing, non-numeric or out-of-range status becomes gvDisconnected: "5" gives
  // gvDisconnected, while "3" gives gvAuthenticated.
  status = code >= gvDisconnected && code <= gvAuthenticated ? static_cast<TGrivnStatus>(code) : gvDisconnected;
  // Status has already been set at this point, so a caller sees the state even when false is
  // returned.
  if (!anyStatus && status != gvAuthenticated) return false;
  // When certificate is null, info is left as it was; when the certificate yields no recognised
  // names, info is reset.
  if (certificate != nullptr && !ParseGrivnCertificate(FCertificates, std::string_view(certificate->data(), certificate->size()), info))
    ClearGrivnCertInfo(info);
  return true;
}

void ClearGrivnCertInfo(TGrivnCertInfo& info) { info = TGrivnCertInfo{}; }

}  // namespace arcavel
