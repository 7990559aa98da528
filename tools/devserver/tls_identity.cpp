// The server's TLS identity (see tls_identity.h).
#include "tls_identity.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace devserver {
namespace {

std::string OpenSslError(const char* step) {
  char buf[256];
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  return std::string(step) + ": " + buf;
}

}  // namespace

TTlsIdentity::TTlsIdentity() = default;

TTlsIdentity::~TTlsIdentity() {
  if (FContext != nullptr) SSL_CTX_free(FContext);
  if (FCert != nullptr) X509_free(FCert);
  if (FKey != nullptr) EVP_PKEY_free(FKey);
}

bool TTlsIdentity::Create(std::string& error) {
  FKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (FKey == nullptr) return error = OpenSslError("key generation"), false;
  FCert = X509_new();
  X509_set_version(FCert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(FCert), static_cast<long>(::time(nullptr)));
  X509_gmtime_adj(X509_getm_notBefore(FCert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(FCert), 7L * 24 * 3600);
  X509_set_pubkey(FCert, FKey);
  X509_NAME* name = X509_get_subject_name(FCert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Arcavel devserver"), -1,
                             -1, 0);
  X509_set_issuer_name(FCert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, FCert, FCert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                   std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) return error = OpenSslError("certificate extension"), false;
    X509_add_ext(FCert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (X509_sign(FCert, FKey, EVP_sha256()) == 0) return error = OpenSslError("certificate signature"), false;
  FContext = SSL_CTX_new(TLS_server_method());
  if (FContext == nullptr || SSL_CTX_use_certificate(FContext, FCert) != 1 ||
      SSL_CTX_use_PrivateKey(FContext, FKey) != 1)
    return error = OpenSslError("TLS context"), false;
  // A client may present a certificate (its name goes into the request log);
  // none is required and any is accepted.
  SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
  return true;
}

std::string TTlsIdentity::CertificatePem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, FCert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

}  // namespace devserver
