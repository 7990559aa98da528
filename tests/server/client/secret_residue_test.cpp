// After a session ends no copy of its secrets is left in the process's
// memory: a random sign-in password, a random access code and a random
// record password go through the real request layer, libcurl and OpenSSL
// against the local vault server; after Disconnect every anonymous writable
// mapping of the process (the heap, the allocators' arenas) is searched for
// them, as UTF-8 and as UTF-16.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "client/client.h"
#include "common/text.h"
#include "host/totalcmd_panel.h"
#include "host/totalcmd_plugin.h"
#include "model/account.h"
#include "platform/curl/curl_transport.h"
#include "support/devserver_fixture.h"
#include "support/fake_host.h"
#include "support/fake_platform.h"
#include "settings/registry_names.h"

namespace arcavel {
namespace {

// The secrets are kept masked, so the test itself holds no plain copy.
constexpr unsigned char kMask = 0x5A;

struct TNeedle {
  std::array<unsigned char, 32> Masked{};
  std::size_t Length = 0;
  const char* Name = "";
};

// A random secret of n letters and digits, made straight into secure text;
// its masked form goes into needle.
[[maybe_unused]] TSecureText RandomSecret(std::size_t n, TNeedle& needle, const char* name) {
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device device;
  TSecureText text;
  text.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char c = kChars[device() % (sizeof kChars - 1)];
    text.push_back(static_cast<char16_t>(c));
    needle.Masked[i] = static_cast<unsigned char>(c) ^ kMask;
  }
  needle.Length = n;
  needle.Name = name;
  return text;
}

// Whether the needle occurs in memory, as UTF-8 (its letters are ASCII) or
// as UTF-16 little-endian. The allocator writes its own pointers over the
// first 16 bytes of a block it takes back, so a released copy is also found
// by its tail: the characters after those 16 bytes (at least 12 of them).
bool Occurs(const unsigned char* begin, std::size_t size, const TNeedle& needle, bool wide) {
  const std::size_t step = wide ? 2 : 1;
  const std::size_t skip = needle.Length >= 16 / step + 12 ? 16 / step : 0;
  const std::size_t length = needle.Length - skip;
  const std::size_t span = length * step;
  if (size < span) return false;
  const unsigned char first = needle.Masked[skip] ^ kMask;
  for (std::size_t i = 0; i + span <= size; ++i) {
    if (begin[i] != first) continue;
    bool all = true;
    for (std::size_t k = 0; k < length && all; ++k) {
      all = begin[i + k * step] == (needle.Masked[skip + k] ^ kMask);
      if (wide && all) all = begin[i + k * step + 1] == 0;
    }
    if (all) return true;
  }
  return false;
}

// The process's anonymous writable mappings: the heap and the arenas and
// large blocks of the allocators (not the stacks, not mapped files).
std::vector<std::pair<const unsigned char*, std::size_t>> AnonymousMemory() {
  std::vector<std::pair<const unsigned char*, std::size_t>> regions;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields, path);
    path.erase(0, path.find_first_not_of(' '));
    if (perms.substr(0, 2) != "rw" || (!path.empty() && path != "[heap]")) continue;
    const auto dash = range.find('-');
    const auto start = std::stoull(range.substr(0, dash), nullptr, 16);
    const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
    regions.emplace_back(reinterpret_cast<const unsigned char*>(start), static_cast<std::size_t>(end - start));
  }
  return regions;
}

[[maybe_unused]] std::vector<std::string> Residues(const std::vector<TNeedle>& needles) {
  std::vector<std::string> found;
  for (const auto& [begin, size] : AnonymousMemory())
    for (const TNeedle& needle : needles)
      for (bool wide : {false, true})
        if (Occurs(begin, size, needle, wide))
          found.push_back(std::string(needle.Name) + (wide ? " (UTF-16)" : " (UTF-8)"));
  return found;
}

TEST(SecretResidue, NothingOfASessionIsLeftAfterDisconnect) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps released memory in its own quarantine and shadow";
#else
  ASSERT_TRUE(TCurlTransportFactory::CopiesAreWiped()) << "libcurl was initialised without the zeroing allocator";
  test::TDevServer server;
  ASSERT_TRUE(server.Running());
  const std::u16string url = Utf8ToUtf16(server.BaseUrl());
  std::vector<TNeedle> needles(3);
  {
    test::TFakePlatform fakes;
    TArvClientContext context(fakes.Ports);
    // The invited user chooses a random password...
    {
      TSecureText password = RandomSecret(20, needles[0], "sign-in password");
      TArvClient invited(context, url);
      ASSERT_TRUE(invited.SetPasswordToInvitedUser(url + u"invite?code=inv-4711", View(password), true))
          << Utf16ToUtf8(invited.GetErrorMsg());
      // ...signs in with it and sets a random access code...
      TArvClient client(context, url, u"newbie", View(password), u"", u"SYSTEM", arvlngEnglish);
      WipeString(password);
      ASSERT_TRUE(client.Connect(nullptr, false)) << Utf16ToUtf8(client.GetErrorMsg());
      TSecureText code = RandomSecret(12, needles[1], "access code");
      ASSERT_TRUE(client.SetNewAccessCode(View(code))) << Utf16ToUtf8(client.GetErrorMsg());
      WipeString(code);
      // ...stores an account with a random password and reads it back.
      TSecureText recordPassword = RandomSecret(22, needles[2], "record password");
      std::int32_t id = 0;
      {
        TArvAccount account(u"residue", u"", u"", u"", u"", View(recordPassword), u"user", u"host", u"");
        WipeString(recordPassword);
        ASSERT_TRUE(client.Add(1, &account, id, true)) << Utf16ToUtf8(client.GetErrorMsg());
        account.WipeStrings();
      }
      {
        auto record = client.GetRecord(id, true, false);
        ASSERT_NE(record, nullptr) << Utf16ToUtf8(client.GetErrorMsg());
        auto* account = dynamic_cast<TArvAccount*>(record.get());
        ASSERT_NE(account, nullptr);
        TNeedle read;
        read.Length = account->Password().size();
        EXPECT_EQ(read.Length, 22u) << "the password came back";
        record->WipeStrings();
      }
      client.Disconnect(true);
      invited.Disconnect(true);
    }
  }
  EXPECT_EQ(Residues(needles), std::vector<std::string>{});
#endif
}

// A record's secret revealed (as its dialog's Show fetches it) and hidden
// again (Hide, or the dialog closed) is gone from memory at once, while
// the session stays signed in: no answer buffer of the request layer keeps
// it until the next request.
TEST(SecretResidue, ARevealedSecretIsGoneOnceHiddenWhileStillSignedIn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps released memory in its own quarantine and shadow";
#else
  test::TDevServer server;
  ASSERT_TRUE(server.Running());
  const std::u16string url = Utf8ToUtf16(server.BaseUrl());
  std::vector<TNeedle> needles(1);
  test::TFakePlatform fakes;
  TArvClientContext context(fakes.Ports);
  TArvClient client(context, url, u"Admin", u"demo", u"", u"SYSTEM", arvlngEnglish);
  ASSERT_TRUE(client.Connect(nullptr, false)) << Utf16ToUtf8(client.GetErrorMsg());
  client.SetAccessCode(u"1234");
  std::int32_t id = 0;
  {
    TSecureText password = RandomSecret(24, needles[0], "record password");
    TArvAccount account(u"revealed", u"", u"", u"", u"", View(password), u"user", u"host", u"");
    WipeString(password);
    ASSERT_TRUE(client.Add(1, &account, id, true)) << Utf16ToUtf8(client.GetErrorMsg());
    account.WipeStrings();
  }
  {
    auto listed = client.GetRecord(id, false, false);
    ASSERT_NE(listed, nullptr);
    ASSERT_TRUE(client.ReadSecretFields(listed.get(), false)) << Utf16ToUtf8(client.GetErrorMsg());
    EXPECT_EQ(static_cast<TArvAccount*>(listed.get())->Password().size(), 24u) << "revealed";
    listed->WipeStrings();
  }
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(Residues(needles), std::vector<std::string>{});
  client.Disconnect(true);
#endif
}

// The same through the plugin: the password and the access code are typed
// into the file manager's prompts, the session is browsed and a secret read,
// then the plugin goes as it does when the file manager unloads it.
TEST(SecretResidue, NothingTypedAtThePromptsIsLeftAfterThePluginGoes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps released memory in its own quarantine and shadow";
#else
  test::TDevServer server;
  ASSERT_TRUE(server.Running());
  const std::u16string url = Utf8ToUtf16(server.BaseUrl());
  std::vector<TNeedle> needles(2);
  {
    test::TFakePlatform fakes;
    TArvClientContext context(fakes.Ports);
    std::int32_t id = 0;
    {
      // The invited user gets a random password and access code and stores
      // an account to read later.
      TSecureText password = RandomSecret(28, needles[0], "sign-in password");
      TSecureText code = RandomSecret(28, needles[1], "access code");
      TArvClient invited(context, url);
      ASSERT_TRUE(invited.SetPasswordToInvitedUser(url + u"invite?code=inv-0815", View(password), true));
      TArvClient client(context, url, u"guest", View(password), u"", u"SYSTEM", arvlngEnglish);
      ASSERT_TRUE(client.Connect(nullptr, false)) << Utf16ToUtf8(client.GetErrorMsg());
      ASSERT_TRUE(client.SetNewAccessCode(View(code))) << Utf16ToUtf8(client.GetErrorMsg());
      TArvAccount account(u"kept", u"", u"", u"", u"", u"not a needle", u"user", u"host", u"");
      ASSERT_TRUE(client.Add(1, &account, id, true)) << Utf16ToUtf8(client.GetErrorMsg());
      client.Disconnect(true);
      invited.Disconnect(true);

      // The file manager: the session, the prompts' answers in order.
      const std::u16string key = SessionKeyPath(u"Guest");
      fakes.Registry.SetString(TRegRoot::HKCU, key, kValURL, url);
      fakes.Registry.SetString(TRegRoot::HKCU, key, kValUsername, u"guest");
      TTotalCmdARVPlugin plugin(fakes.Ports, context, kLinuxHostConventions, plugTotalCmd, 0);
      test::TFakeHost host;
      host.Answers = {true};  // trust the server's certificate
      host.Typed = {TSecureText(), TSecureText(u"guest"), password, code};
      WipeString(password);
      WipeString(code);
      plugin.Init(1, host.Procedures());
      TFindData fd;
      const std::uintptr_t h = plugin.FindFirst(0, u"\\Guest", fd);
      ASSERT_NE(h, wfx::kInvalidHandle);
      plugin.FindClose(h);
      auto* panel = static_cast<TTotalCmdARVPanel*>(plugin.Panels().GetPanel(0));
      auto record = panel->Arv()->GetRecord(id, true, false);
      ASSERT_NE(record, nullptr) << Utf16ToUtf8(panel->Arv()->GetErrorMsg());
      record->WipeStrings();
      EXPECT_TRUE(host.Typed.empty());
    }
  }
  EXPECT_EQ(Residues(needles), std::vector<std::string>{});
#endif
}

}  // namespace
}  // namespace arcavel
