// The TLS library for the clients (see tls_library.h).
#include "client/tls_library.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "client/client.h"
#include "common/text.h"

namespace arcavel {
namespace {

// Without a library port installed the library is the one linked into this
// build: always present, every function resolved at link time.
class TBuiltInTlsLibrary final : public ITlsLibrary {
 public:
  bool IsLoaded() const override { return FLoaded; }
  bool Load(const std::u16string&, const std::u16string&) override { return FLoaded = true; }
  void Unload() override { FLoaded = false; }
  int TryLoadFile(const std::u16string&) override { return 0; }
  bool ModuleLoaded(std::u16string_view) const override { return true; }
  int Resolve(std::u16string_view, std::string_view) override { return 0; }
  void LoadErrorStrings() override {}
  std::u16string HostProgramFolder() const override { return u"./"; }

 private:
  bool FLoaded = false;
};

#ifdef _WIN32
constexpr char16_t kPathDelimiter = u'\\';
#else
constexpr char16_t kPathDelimiter = u'/';
#endif

std::mutex gMutex;
TBuiltInTlsLibrary gBuiltIn;
ITlsLibrary* gLibrary = &gBuiltIn;
std::u16string gCryptoPath = kCryptoLibraryName;
std::u16string gSslPath = kSslLibraryName;
std::atomic<int> gClients{0};

enum TModule { mCrypto, mSsl };
struct TExtraFunction {
  TModule Module;
  const char* Name;
};

// The order is the order of resolution: the first one missing stops the load.
constexpr TExtraFunction kExtraFunctions[] = {
    {mCrypto, "sk_value"}, {mCrypto, "sk_num"}, {mCrypto, "BIO_ctrl"}, {mCrypto, "BIO_new_mem_buf"},
    {mCrypto, "d2i_X509_bio"}, {mCrypto, "X509_STORE_CTX_init"}, {mCrypto, "X509_STORE_CTX_set_flags"},
    {mCrypto, "X509_STORE_set_flags"}, {mCrypto, "X509_verify_cert"}, {mCrypto, "X509_STORE_new"},
    {mCrypto, "X509_STORE_free"}, {mCrypto, "X509_STORE_CTX_new"}, {mCrypto, "X509_STORE_CTX_free"},
    {mCrypto, "X509_STORE_CTX_set_cert"}, {mCrypto, "X509_STORE_CTX_set_purpose"},
    {mCrypto, "X509_STORE_CTX_cleanup"}, {mCrypto, "OBJ_txt2obj"}, {mCrypto, "X509_get_ext_d2i"},
    {mCrypto, "OBJ_cmp"}, {mCrypto, "BIO_free"}, {mCrypto, "d2i_X509"}, {mCrypto, "X509_free"},
    {mCrypto, "ERR_get_error"}, {mCrypto, "ERR_error_string_n"}, {mCrypto, "ERR_error_string"},
    {mCrypto, "ERR_clear_error"}, {mCrypto, "RAND_bytes"}, {mCrypto, "RAND_pseudo_bytes"}, {mCrypto, "RAND_status"},
    {mCrypto, "RAND_poll"}, {mCrypto, "RAND_file_name"}, {mCrypto, "RAND_load_file"}, {mCrypto, "RAND_write_file"},
    {mCrypto, "X509_STORE_CTX_get_current_cert"}, {mCrypto, "X509_STORE_CTX_get_error_depth"},
    {mCrypto, "X509_get_serialNumber"}, {mCrypto, "X509_check_ca"}, {mCrypto, "X509_get1_email"},
    {mCrypto, "X509_get_subject_name"}, {mSsl, "SSL_CTX_load_verify_locations"}, {mCrypto, "ASN1_INTEGER_get"},
    {mCrypto, "EVP_CIPHER_CTX_new"}, {mCrypto, "EVP_CIPHER_CTX_free"}, {mCrypto, "EVP_CIPHER_CTX_key_length"},
    {mCrypto, "EVP_CIPHER_CTX_ctrl"}, {mCrypto, "EVP_EncryptInit_ex"}, {mCrypto, "EVP_aes_256_gcm"},
    {mCrypto, "EVP_EncryptUpdate"}, {mCrypto, "EVP_EncryptFinal_ex"}, {mCrypto, "EVP_DecryptInit_ex"},
    {mCrypto, "EVP_DecryptUpdate"}, {mCrypto, "EVP_DecryptFinal_ex"}, {mCrypto, "ERR_print_errors_cb"},
    {mCrypto, "OpenSSL_add_all_ciphers"}, {mCrypto, "OpenSSL_add_all_digests"}, {mCrypto, "EVP_CIPHER_CTX_init"},
    {mSsl, "SSL_load_error_strings"}, {mCrypto, "EVP_sha1"},
};
constexpr const char* kVersionFunctions[] = {"SSLeay", "SSLeay_version"};

const char16_t* ModuleName(TModule module) { return module == mCrypto ? kCryptoLibraryName : kSslLibraryName; }

void Resolve(ITlsLibrary& library, TModule module, const char* name) {
  const int error = library.Resolve(ModuleName(module), name);
  if (error == 0) return;
  char text[256];
  std::snprintf(text, sizeof text, "Cannot load \"%s\" function from %s (err: #%d)", name,
                Utf16ToUtf8(ModuleName(module)).c_str(), error);
  throw ETlsLibraryError(text);
}

}  // namespace

void SetTlsLibrary(ITlsLibrary& library) {
  std::lock_guard lock(gMutex);
  gLibrary = &library;
}

ITlsLibrary& TlsLibrary() {
  std::lock_guard lock(gMutex);
  return *gLibrary;
}

const std::u16string& CryptoLibraryPath() { return gCryptoPath; }
const std::u16string& SslLibraryPath() { return gSslPath; }

void SetTlsLibraryFolder(const std::u16string& folderWithDelimiter) {
  gCryptoPath = folderWithDelimiter + kCryptoLibraryName;
  gSslPath = folderWithDelimiter + kSslLibraryName;
}

void LoadExtraOpenSSL(bool skipVersion) {
  ITlsLibrary& library = TlsLibrary();
  for (const TModule module : {mCrypto, mSsl}) {
    if (!library.ModuleLoaded(ModuleName(module)))
      throw ETlsLibraryError("\"" + Utf16ToUtf8(ModuleName(module)) + "\" not loaded");
  }
  for (const TExtraFunction& f : kExtraFunctions) Resolve(library, f.Module, f.Name);
  if (!skipVersion)
    for (const char* name : kVersionFunctions) Resolve(library, mCrypto, name);
  library.LoadErrorStrings();
}

void ClientCreated() { ++gClients; }

void ClientDestroyed() {
  // The last client lets the library go; while another client lives its
  // connections still run on it.
  if (--gClients == 0) {
    ITlsLibrary& library = TlsLibrary();
    if (library.IsLoaded()) library.Unload();
  }
}

bool TArvClient::CheckSSL(std::u16string_view path, bool forceInit) {
  ITlsLibrary& library = TlsLibrary();
  if (forceInit && library.IsLoaded() && gClients.load() == 0) library.Unload();
  if (library.IsLoaded()) return true;
  std::u16string folder(path);
  if (folder.empty()) folder = library.HostProgramFolder();
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += kPathDelimiter;
  SetTlsLibraryFolder(folder);
  if (!library.Load(gCryptoPath, gSslPath)) return false;
  LoadExtraOpenSSL(true);
  return true;
}

int TArvClient::CheckSSLLib(int what, std::u16string& libPath) {
  libPath = what == 1 ? gCryptoPath : gSslPath;
  return TlsLibrary().TryLoadFile(libPath);
}

}  // namespace arcavel
