// Fuzz target: arbitrary bytes as the reply of the hardware token's native
// host program (a 4-byte length, then JSON with the status and the Base64 of
// the token's certificate), read through the process port the way the real
// one delivers it (in pieces, until the announced length is complete or the
// size cap is passed); and the same bytes as the DER certificate whose
// subject alternative names are shown to the user (read by OpenSSL).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/token_signin.h"
#include "fuzz/fuzz_check.h"
#include "platform/openssl/openssl_certificates.h"
#include "platform/ports/files.h"
#include "platform/ports/process.h"
#include "support/fake_registry.h"

using namespace arcavel;
using arcavel::fuzz::Check;

namespace {

// Every file exists; nothing else is used.
class TAnyFiles final : public IFiles {
 public:
  const TLocalPathStyle& PathStyle() const override { return kPosixPaths; }
  std::optional<TSecureBytes> ReadFile(const std::u16string&, std::size_t, std::string*, TReadFailure*) override {
    return std::nullopt;
  }
  bool WriteFile(const std::u16string&, std::string_view, std::string*, bool) override { return false; }
  bool Exists(const std::u16string&) override { return true; }
  std::unique_ptr<IFileSink> CreateSink(const std::u16string&, const TSinkOptions&, std::string*) override {
    return nullptr;
  }
  std::unique_ptr<IFileSource> OpenSource(const std::u16string&, std::string*) override { return nullptr; }
  bool RemoveFile(const std::u16string&, std::string*) override { return false; }
  bool OverwriteInPlace(const std::u16string&, unsigned char) override { return false; }
  std::optional<std::int64_t> ModifiedUnixMs(const std::u16string&) override { return std::nullopt; }
  TEncryptResult EncryptInPlace(const std::u16string&, std::uint32_t*) override {
    return TEncryptResult::NotOnThisSystem;
  }
};

// The program's standard output is the input, delivered in pieces as the
// process port reads it.
class TReplyProcess final : public IProcess {
 public:
  explicit TReplyProcess(std::string_view reply) : FReply(reply) {}
  TProcessRun Exchange(const std::u16string&, std::string_view, std::size_t maxOutput, int,
                       const std::function<bool(const std::string&)>& complete) override {
    TProcessRun run;
    run.Started = true;
    for (std::size_t pos = 0; pos < FReply.size();) {
      const std::size_t piece = std::min<std::size_t>(4096, FReply.size() - pos);
      run.Output.append(FReply.substr(pos, piece));
      pos += piece;
      if (run.Output.size() > maxOutput) {
        run.TooLarge = true;
        break;
      }
      if (complete(run.Output)) break;
    }
    return run;
  }

 private:
  std::string_view FReply;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  test::TFakeRegistry registry;
  registry.SetString(TRegRoot::HKLM, kGrivnRegistryKey, u"api", u"/opt/grivn/api.dll");
  TAnyFiles files;
  TReplyProcess process(bytes);
  TOpenSslCertificates certificates;
  TGrivnService service(registry, files, process, certificates);
  for (bool anyStatus : {false, true}) {
    TSecureBytes certificate;
    TGrivnCertInfo info;
    TGrivnStatus status = gvDisconnected;
    const bool ok = service.RequestGrivnCertificate(&certificate, info, status, anyStatus, 1000);
    const int value = static_cast<int>(status);
    Check(value >= gvDisconnected && value <= gvAuthenticated);
    if (ok && !anyStatus) Check(status == gvAuthenticated);
  }
  TGrivnCertInfo info;
  if (ParseGrivnCertificate(certificates, bytes, info)) Check(info.IpAddress.size() < 64);
  ClearGrivnCertInfo(info);
  return 0;
}
