// Client-certificate trust for token sign-in (see token_trust.h).
#include "token_trust.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>

namespace devserver {

struct TTokenTrust::TState {
  X509_STORE* Store = nullptr;
  ~TState() { X509_STORE_free(Store); }
};

TTokenTrust::TTokenTrust() : FState(std::make_unique<TState>()) {}
TTokenTrust::~TTokenTrust() = default;

bool TTokenTrust::Load(const std::string& pemFile, std::string& error) {
  FILE* file = std::fopen(pemFile.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read " + pemFile;
    return false;
  }
  X509* ca = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (ca == nullptr) {
    error = pemFile + " holds no PEM certificate";
    return false;
  }
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_free(ca);
  X509_STORE_free(FState->Store);
  FState->Store = store;
  return true;
}

bool TTokenTrust::Loaded() const { return FState->Store != nullptr; }

std::optional<std::string> TTokenTrust::UserOf(std::string_view der) const {
  if (FState->Store == nullptr || der.empty()) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert == nullptr) return std::nullopt;
  std::optional<std::string> user;
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  if (X509_STORE_CTX_init(ctx, FState->Store, cert, nullptr) == 1 && X509_verify_cert(ctx) == 1) {
    char name[256] = {};
    const int n = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
    if (n > 0) user = std::string(name, static_cast<std::size_t>(n));
  }
  X509_STORE_CTX_free(ctx);
  X509_free(cert);
  return user;
}

}  // namespace devserver
