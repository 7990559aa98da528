// The server's TLS identity (see tls_identity.h).
#include "tls_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace devserver {
namespace {

// Formats only the oldest queued OpenSSL error, because ERR_get_error removes it from the thread's
// queue; ERR_error_string_n cuts the text to fit the 256-byte buffer, and the result reads "step:
// text".
std::string OpenSslError(const char* step) {
  char buf[256];
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  return std::string(step) + ": " + buf;
}

}  // namespace

TTlsIdentity::TTlsIdentity() = default;

TTlsIdentity::~TTlsIdentity() = default;

bool TTlsIdentity::Create(std::string& error) {
  // Makes a fresh EC key on the P-256 curve; each later step needs it, so a failure ends Create at
  // once with the reason.
  FKey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!FKey) return error = OpenSslError("key generation"), false;
  FCert.reset(X509_new());
  if (!FCert) return error = OpenSslError("certificate"), false;
  X509* cert = FCert.get();
  // The version field counts from zero, so 2 marks an X.509 v3 certificate, which the extensions
  // added below require.
  X509_set_version(cert, 2);
  // The serial is the current Unix time, so identities created in different seconds get different
  // serials.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(::time(nullptr)));
  // Valid from an hour before creation until a week after, so a client whose clock runs a little
  // behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, FKey.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Arcavel devserver"), -1,
                             -1, 0);
  // Issuer and subject are the same name, making the certificate self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject in the extension context, so extensions that refer
  // to the issuer resolve against itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // The alternative names cover localhost and both loopback addresses; CA:TRUE with keyCertSign
  // lets a client install this one certificate as its own trust anchor.
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                   std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
    const std::unique_ptr<X509_EXTENSION, arcavel::TOpenSslFree<X509_EXTENSION_free>> ext(
        X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext) return error = OpenSslError("certificate extension"), false;
    X509_add_ext(cert, ext.get(), -1);
  }
  // X509_sign returns the signature length, so 0 means it failed.
  if (X509_sign(cert, FKey.get(), EVP_sha256()) == 0) return error = OpenSslError("certificate signature"), false;
  // The TLS context is built only after signing, from the finished key and certificate.
  return MakeContext(error);
}

// Expects FKey and FCert to be set already; Create and LoadOrCreate both fill them before calling
// it.
bool TTlsIdentity::MakeContext(std::string& error) {
  X509* cert = FCert.get();
  FContext.reset(SSL_CTX_new(TLS_server_method()));
  if (!FContext || SSL_CTX_use_certificate(FContext.get(), cert) != 1 ||
      SSL_CTX_use_PrivateKey(FContext.get(), FKey.get()) != 1)
    return error = OpenSslError("TLS context"), false;
  // A client may present a certificate (its name goes into the request log);
  // none is required and any is accepted.
  SSL_CTX_set_verify(FContext.get(), SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
  return true;
}

bool TTlsIdentity::LoadOrCreate(const std::string& keyFile, std::string& error) {
  // The file must hold the key first and the certificate after it, because both reads share one
  // stream position.
  if (FILE* in = std::fopen(keyFile.c_str(), "rb")) {
    FKey.reset(PEM_read_PrivateKey(in, nullptr, nullptr, nullptr));
    // The certificate is read only when the key parsed, so a bad file fails with a single message.
    FCert.reset(FKey ? PEM_read_X509(in, nullptr, nullptr, nullptr) : nullptr);
    std::fclose(in);
    if (!FKey || !FCert) return error = keyFile + " does not hold a PEM key followed by its certificate", false;
    return MakeContext(error);
  }
  // When the file cannot be opened, a new identity is made and saved so the next start reuses it.
  if (!Create(error)) return false;
  const std::string tmp = keyFile + ".tmp";
  // The key is written unencrypted, so the temporary file is created with mode 0600; O_TRUNC
  // clears a leftover from an earlier failed attempt.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // When fdopen succeeds the FILE owns the descriptor; otherwise the descriptor is closed by hand.
  FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (out == nullptr) {
    if (fd >= 0) ::close(fd);
    return error = "cannot write " + keyFile, false;
  }
  const bool written = PEM_write_PrivateKey(out, FKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
                       PEM_write_X509(out, FCert.get()) == 1;
  // fclose flushes before the rename, and the rename swaps the file into place in one step, so
  // keyFile ends up either absent or complete.
  if (std::fclose(out) != 0 || !written || std::rename(tmp.c_str(), keyFile.c_str()) != 0) {
    std::remove(tmp.c_str());
    return error = "cannot write " + keyFile, false;
  }
  return true;
}

// Returns an empty string when the certificate cannot be written; the memory BIO's data is not
// NUL-terminated, so its length n sets the string size.
std::string TTlsIdentity::CertificatePem() const {
  const arcavel::TBioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), FCert.get()) != 1) return {};
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace devserver
