// Client-certificate trust for token sign-in (see token_trust.h).
#include "token_trust.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>

#include "platform/openssl/openssl_handles.h"

namespace devserver {

using TStorePtr = std::unique_ptr<X509_STORE, arcavel::TOpenSslFree<X509_STORE_free>>;
using TStoreContextPtr = std::unique_ptr<X509_STORE_CTX, arcavel::TOpenSslFree<X509_STORE_CTX_free>>;

// Store stays null until a Load succeeds; UserOf and Loaded both test for that.
struct TTokenTrust::TState {
  TStorePtr Store;
};

TTokenTrust::TTokenTrust() : FState(std::make_unique<TState>()) {}
TTokenTrust::~TTokenTrust() = default;

bool TTokenTrust::Load(const std::string& pemFile, std::string& error) {
  FILE* file = std::fopen(pemFile.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read " + pemFile;
    return false;
  }
  // Only the first certificate in the file is read; anything after it is ignored.
  const arcavel::TX509Ptr ca(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  if (!ca) {
    error = pemFile + " holds no PEM certificate";
    return false;
  }
  // A new store is built and swapped in only on success, so a failed Load leaves any earlier store
  // in place.
  TStorePtr store(X509_STORE_new());
  if (!store || X509_STORE_add_cert(store.get(), ca.get()) != 1) {
    error = "cannot trust " + pemFile;
    return false;
  }
  FState->Store = std::move(store);
  return true;
}

bool TTokenTrust::Loaded() const { return FState->Store != nullptr; }

std::optional<std::string> TTokenTrust::UserOf(std::string_view der) const {
  // With no store or an empty certificate there is nothing to check, so no user is returned.
  if (!FState->Store || der.empty()) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const arcavel::TX509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return std::nullopt;
  std::optional<std::string> user;
  const TStoreContextPtr ctx(X509_STORE_CTX_new());
  // Verification builds a chain to the single trusted certificate and, by default, checks validity
  // against the current time.
  if (ctx && X509_STORE_CTX_init(ctx.get(), FState->Store.get(), cert.get(), nullptr) == 1 &&
      X509_verify_cert(ctx.get()) == 1) {
    char name[256] = {};
    // A common name longer than the buffer is truncated; n is -1 when there is none, so only a
    // present, non-empty name yields a user.
    const int n = X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, name, sizeof name);
    if (n > 0) user = std::string(name, static_cast<std::size_t>(n));
  }
  return user;
}

}  // namespace devserver
