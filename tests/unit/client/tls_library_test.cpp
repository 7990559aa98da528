// Loading the TLS library: where it is loaded from, when it is loaded afresh,
// the extra functions and the messages when something is missing, and that
// no client loses its library while it lives.
#include "client/tls_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "client/client.h"
#include "support/fake_platform.h"

namespace arcavel {
namespace {

// Records what the loader asks of it. Load notes the two paths. Resolve fails with the code mapped
// to a function name, or else records the name. ModuleLoaded is false while unloaded or for a
// module listed in MissingModules.
class TFakeTlsLibrary final : public ITlsLibrary {
 public:
  bool Loaded = false;
  bool LoadFails = false;
  std::set<std::u16string> MissingModules;
  std::map<std::string, int> MissingFunctions;
  std::map<std::u16string, int> FileErrors;
  std::vector<std::u16string> LoadedFrom;
  std::vector<std::string> Resolved;
  // Unloads counts calls to Unload and ErrorStrings counts calls to LoadErrorStrings, so the tests
  // can tell a fresh load from a kept one.
  int Unloads = 0, ErrorStrings = 0;

  bool IsLoaded() const override { return Loaded; }
  bool Load(const std::u16string& crypto, const std::u16string& ssl) override {
    LoadedFrom = {crypto, ssl};
    Loaded = !LoadFails;
    return Loaded;
  }
  void Unload() override {
    Loaded = false;
    ++Unloads;
  }
  // Returns 0 unless a code is set for that exact path; CheckSSLLib passes the code through
  // unchanged.
  int TryLoadFile(const std::u16string& path) override {
    auto it = FileErrors.find(path);
    return it == FileErrors.end() ? 0 : it->second;
  }
  bool ModuleLoaded(std::u16string_view name) const override {
    return Loaded && MissingModules.count(std::u16string(name)) == 0;
  }
  int Resolve(std::u16string_view, std::string_view function) override {
    auto it = MissingFunctions.find(std::string(function));
    if (it != MissingFunctions.end()) return it->second;
    Resolved.emplace_back(function);
    return 0;
  }
  void LoadErrorStrings() override { ++ErrorStrings; }
  // CheckSSL falls back to this folder when given an empty one.
  std::u16string HostProgramFolder() const override { return u"/usr/lib/commander/"; }
};

class TlsLibraryTest : public ::testing::Test {
 protected:
  // Returns the text of the ETlsLibraryError from a forced load, or "" when none is thrown.
  std::string CheckSSLFailure(std::u16string_view folder) {
    try {
      TArvClient::CheckSSL(Context, folder, true);
    } catch (const ETlsLibraryError& e) {
      return e.what();
    }
    return "";
  }

  TFakeTlsLibrary Fake;
  test::TFakePlatform P;
  // Members initialise in declaration order, so Fake and P exist before Ports wraps them and
  // before Context is built from Ports. Every Context.Tls() call then reaches the fake.
  TPlatform Ports = test::WithTlsLibrary(P.Ports, Fake);
  TArvClientContext Context{Ports};
};

TEST_F(TlsLibraryTest, LoadsFromTheFolderGivenOrTheHostProgramFolder) {
  // The library names are appended to the given folder with one "/". Error strings are loaded
  // once, and resolving runs from sk_value to EVP_sha1.
  ASSERT_TRUE(TArvClient::CheckSSL(Context, u"/opt/plugins/arcavel", true));
  EXPECT_EQ(Fake.LoadedFrom, (std::vector<std::u16string>{u"/opt/plugins/arcavel/libeay32.dll",
                                                          u"/opt/plugins/arcavel/ssleay32.dll"}));
  EXPECT_EQ(Fake.ErrorStrings, 1);
  EXPECT_EQ(Fake.Resolved.front(), "sk_value");
  EXPECT_EQ(Fake.Resolved.back(), "EVP_sha1");
  EXPECT_EQ(std::count(Fake.Resolved.begin(), Fake.Resolved.end(), "SSLeay"), 0) << "the version is skipped";

  // Loaded already: nothing is touched unless asked to load afresh.
  Fake.LoadedFrom.clear();
  // The last argument forces a fresh load. With false and the library already loaded, no Load call
  // is made, so the folder is ignored.
  ASSERT_TRUE(TArvClient::CheckSSL(Context, u"/elsewhere", false));
  EXPECT_TRUE(Fake.LoadedFrom.empty());
  // A forced load with an empty folder first unloads the current library, then loads from
  // HostProgramFolder.
  ASSERT_TRUE(TArvClient::CheckSSL(Context, u"", true));
  EXPECT_EQ(Fake.Unloads, 1);
  EXPECT_EQ(Fake.LoadedFrom.front(), u"/usr/lib/commander/libeay32.dll");

  std::u16string path;
  // CheckSSLLib with 2 tries the ssl path and with 1 the crypto path. It sets path to the file
  // tried and returns that file's code. Both paths are in the host folder because the last load
  // came from there.
  Fake.FileErrors[Context.Tls().SslLibraryPath()] = 126;
  EXPECT_EQ(TArvClient::CheckSSLLib(Context, 2, path), 126);
  EXPECT_EQ(path, u"/usr/lib/commander/ssleay32.dll");
  EXPECT_EQ(TArvClient::CheckSSLLib(Context, 1, path), 0);
  EXPECT_EQ(path, u"/usr/lib/commander/libeay32.dll");

  Fake.LoadFails = true;
  // The folder already ends in "/", and no second one is added.
  EXPECT_FALSE(TArvClient::CheckSSL(Context, u"/opt/plugins/arcavel/", true));
  EXPECT_EQ(Fake.LoadedFrom.front(), u"/opt/plugins/arcavel/libeay32.dll") << "one delimiter only";
}

TEST_F(TlsLibraryTest, MissingPiecesAreNamed) {
  // Resolving stops at the first missing function. The message names that function, its library
  // and the fake's code, and the functions before it stay recorded. Error strings are not loaded
  // when resolving fails.
  Fake.MissingFunctions["X509_check_ca"] = 127;
  EXPECT_EQ(CheckSSLFailure(u"/p"), "Cannot load \"X509_check_ca\" function from libeay32.dll (err: #127)");
  EXPECT_EQ(Fake.Resolved.back(), "X509_get_serialNumber") << "those before it stay resolved";
  EXPECT_EQ(Fake.ErrorStrings, 0);

  Fake.MissingFunctions = {{"SSL_CTX_load_verify_locations", 127}};
  EXPECT_EQ(CheckSSLFailure(u"/p"),
            "Cannot load \"SSL_CTX_load_verify_locations\" function from ssleay32.dll (err: #127)");

  Fake.MissingFunctions = {};
  // A library whose module reports as not loaded is named in the message on its own.
  Fake.MissingModules = {u"ssleay32.dll"};
  EXPECT_EQ(CheckSSLFailure(u"/p"), "\"ssleay32.dll\" not loaded");

  // The version functions are asked for only when not skipped.
  Fake.MissingModules = {};
  // CheckSSL skips the version functions, so a missing SSLeay_version does not fail it.
  // LoadExtraOpenSSL(false) does ask for them and throws.
  Fake.MissingFunctions = {{"SSLeay_version", 127}};
  ASSERT_TRUE(TArvClient::CheckSSL(Context, u"/p", true));
  try {
    Context.Tls().LoadExtraOpenSSL(false);
    ADD_FAILURE() << "SSLeay_version is missing";
  } catch (const ETlsLibraryError& e) {
    EXPECT_STREQ(e.what(), "Cannot load \"SSLeay_version\" function from libeay32.dll (err: #127)");
  }
}

// A client's connections run on the library: neither another client's end
// nor a fresh load for another panel may pull it away.
TEST_F(TlsLibraryTest, LibraryStaysWhileAnyClientLives) {
  // Unloading is tied to the clients alive. While second lives, neither resetting first nor a
  // forced CheckSSL unloads the library; only the last client's end does.
  ASSERT_TRUE(TArvClient::CheckSSL(Context, u"/p", true));
  auto first = std::make_unique<TArvClient>(Context, u"https://vault.example/");
  auto second = std::make_unique<TArvClient>(Context, u"https://vault.example/");
  first.reset();
  EXPECT_TRUE(Fake.Loaded);
  ASSERT_TRUE(TArvClient::CheckSSL(Context, u"/p", true));
  EXPECT_EQ(Fake.Unloads, 0);
  second.reset();
  EXPECT_FALSE(Fake.Loaded) << "the last client lets it go";
  EXPECT_EQ(Fake.Unloads, 1);
}

}  // namespace
}  // namespace arcavel
