// The TLS library for the clients (see tls_library.h).
#include "client/tls_library.h"

#include <cstdio>

#include "common/text.h"

namespace arcavel {
namespace {

// Names which of the two library files a function is resolved from; ModuleName gives the crypto
// library's file name for mCrypto and the SSL library's for anything else.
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
// Resolved from the crypto library only when LoadExtraOpenSSL is called with skipVersion false,
// and only after every entry of kExtraFunctions has resolved.
constexpr const char* kVersionFunctions[] = {"SSLeay", "SSLeay_version"};

const char16_t* ModuleName(TModule module) { return module == mCrypto ? kCryptoLibraryName : kSslLibraryName; }

// A non-zero result from the port is turned into ETlsLibraryError naming the function, the
// module's file name and the number; snprintf cuts the message at 255 characters, so a long name
// cannot overrun the buffer.
void Resolve(ITlsLibrary& library, TModule module, const char* name) {
  const int error = library.Resolve(ModuleName(module), name);
  if (error == 0) return;
  char text[256];
  std::snprintf(text, sizeof text, "Cannot load \"%s\" function from %s (err: #%d)", name,
                Utf16ToUtf8(ModuleName(module)).c_str(), error);
  throw ETlsLibraryError(text);
}

}  // namespace

// Both modules are checked before any function is tried, crypto first, so a missing library is
// reported by its file name rather than as a failed lookup of its first function.
void TArvTlsLoader::LoadExtraOpenSSL(bool skipVersion) {
  for (const TModule module : {mCrypto, mSsl}) {
    if (!FLibrary.ModuleLoaded(ModuleName(module)))
      throw ETlsLibraryError("\"" + Utf16ToUtf8(ModuleName(module)) + "\" not loaded");
  }
  for (const TExtraFunction& f : kExtraFunctions) Resolve(FLibrary, f.Module, f.Name);
  if (!skipVersion)
    for (const char* name : kVersionFunctions) Resolve(FLibrary, mCrypto, name);
  // Reached only when every lookup succeeded: a throw from Resolve leaves the error strings
  // unloaded.
  FLibrary.LoadErrorStrings();
}

// Must be paired with ClientCreated; the atomic decrement means only the call that brings the
// count to zero can unload.
void TArvTlsLoader::ClientDestroyed() {
  // The last client lets the library go; while another client lives its
  // connections still run on it.
  if (--FClients == 0 && FLibrary.IsLoaded()) FLibrary.Unload();
}

bool TArvTlsLoader::CheckSSL(std::u16string_view path, bool forceInit) {
  // With a client still counted, forceInit is ignored and the loaded library is kept, so the next
  // line returns true without reloading.
  if (forceInit && FLibrary.IsLoaded() && FClients.load() == 0) FLibrary.Unload();
  if (FLibrary.IsLoaded()) return true;
  std::u16string folder(path);
  // An empty folder argument falls back to the host program's folder; if that is empty too, the
  // bare file names are stored and passed to Load.
  if (folder.empty()) folder = FLibrary.HostProgramFolder();
  if (!folder.empty()) folder = IncludeTrailingDelimiter(FPathStyle, folder);
  // Both paths are stored before loading, even if Load then fails, so CheckSSLLib afterwards tests
  // the same files that were just tried.
  FCryptoPath = folder + kCryptoLibraryName;
  FSslPath = folder + kSslLibraryName;
  if (!FLibrary.Load(FCryptoPath, FSslPath)) return false;
  // The version functions are not resolved here, and a missing extra function throws while the
  // library itself stays loaded.
  LoadExtraOpenSSL(true);
  return true;
}

// what = 1 tests the crypto path; every other value tests the SSL path. libPath receives the
// tested path so the caller can name it alongside the returned error.
int TArvTlsLoader::CheckSSLLib(int what, std::u16string& libPath) {
  libPath = what == 1 ? FCryptoPath : FSslPath;
  return FLibrary.TryLoadFile(libPath);
}

}  // namespace arcavel
