// The TLS library as the clients of a process share it: the library port,
// the two files it is (re)loaded from, the extra functions the trust checks
// and token certificates use, and how many clients still run on it.
// TArvClient::CheckSSL and CheckSSLLib build on this.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

#include "common/local_path.h"
#include "platform/ports/tls_library.h"

namespace arcavel {

inline constexpr char16_t kCryptoLibraryName[] = u"libeay32.dll";
inline constexpr char16_t kSslLibraryName[] = u"ssleay32.dll";

class ETlsLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TArvTlsLoader {
 public:
  TArvTlsLoader(ITlsLibrary& library, const TLocalPathStyle& pathStyle) : FLibrary(library), FPathStyle(pathStyle) {}
  TArvTlsLoader(const TArvTlsLoader&) = delete;
  TArvTlsLoader& operator=(const TArvTlsLoader&) = delete;

  ITlsLibrary& Library() { return FLibrary; }
  // The two paths the library is (re)loaded from.
  const std::u16string& CryptoLibraryPath() const { return FCryptoPath; }
  const std::u16string& SslLibraryPath() const { return FSslPath; }

  // Loads the library from folder (the host program's folder when empty;
  // forceInit loads it afresh unless a client runs on it) and its extra
  // functions; false when a library cannot be loaded, ETlsLibraryError when
  // a function is missing.
  bool CheckSSL(std::u16string_view folder, bool forceInit);
  // Tries the crypto (what = 1) or SSL library file: 0 or the system's error.
  int CheckSSLLib(int what, std::u16string& libPath);
  // Resolves the extra functions from the loaded libraries, then loads the
  // error strings; raises ETlsLibraryError naming the first library or
  // function that is missing (those resolved before it stay resolved).
  void LoadExtraOpenSSL(bool skipVersion);

  // The library may be let go only when no client is alive.
  void ClientCreated() { ++FClients; }
  void ClientDestroyed();

 private:
  ITlsLibrary& FLibrary;
  TLocalPathStyle FPathStyle;
  std::u16string FCryptoPath = kCryptoLibraryName;
  std::u16string FSslPath = kSslLibraryName;
  std::atomic<int> FClients{0};
};

}  // namespace arcavel
