// Loading the TLS library for the clients: the process-wide library port,
// its two file paths, and the extra functions the trust checks and token
// certificates use. TArvClient::CheckSSL and CheckSSLLib build on this.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/ports/tls_library.h"

namespace arcavel {

inline constexpr char16_t kCryptoLibraryName[] = u"libeay32.dll";
inline constexpr char16_t kSslLibraryName[] = u"ssleay32.dll";

class ETlsLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The library every client uses (by default the one this build links);
// tests put a fake in its place. The object must outlive its use.
void SetTlsLibrary(ITlsLibrary& library);
ITlsLibrary& TlsLibrary();
// The two paths the library is (re)loaded from.
const std::u16string& CryptoLibraryPath();
const std::u16string& SslLibraryPath();
void SetTlsLibraryFolder(const std::u16string& folderWithDelimiter);

// Resolves the extra functions from the loaded libraries, then loads the
// error strings; raises ETlsLibraryError naming the first library or
// function that is missing (those resolved before it stay resolved).
void LoadExtraOpenSSL(bool skipVersion);

// The library may be let go only when no client is alive.
void ClientCreated();
void ClientDestroyed();

}  // namespace arcavel
