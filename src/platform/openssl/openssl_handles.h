// Owners of OpenSSL objects: each handle is released by its own free
// function when the owner goes, on every path.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace arcavel {

template <auto Free>
struct TOpenSslFree {
  template <typename T>
  void operator()(T* p) const noexcept {
    if (p != nullptr) Free(p);
  }
};

using TX509Ptr = std::unique_ptr<X509, TOpenSslFree<X509_free>>;
using TGeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, TOpenSslFree<GENERAL_NAMES_free>>;
using TAsn1ObjectPtr = std::unique_ptr<ASN1_OBJECT, TOpenSslFree<ASN1_OBJECT_free>>;
using TBioPtr = std::unique_ptr<BIO, TOpenSslFree<BIO_free_all>>;
using TEvpPkeyPtr = std::unique_ptr<EVP_PKEY, TOpenSslFree<EVP_PKEY_free>>;
using TEvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, TOpenSslFree<EVP_MD_CTX_free>>;
using TSslCtxPtr = std::unique_ptr<SSL_CTX, TOpenSslFree<SSL_CTX_free>>;
using TSslPtr = std::unique_ptr<SSL, TOpenSslFree<SSL_free>>;

}  // namespace arcavel
