// Secrets are zeroed before their memory is released. This executable
// replaces the global operator delete: while armed, every released block is
// searched for the secret (as UTF-8 and as UTF-16) before it goes back.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "client/client.h"
#include "dialogs/record_dialogs.h"
#include "dialogs/sign_in_dialogs.h"
#include "host/totalcmd_panel.h"
#include "host/totalcmd_plugin.h"
#include "model/account.h"
#include "model/credit_card.h"
#include "model/file_record.h"
#include "model/object_factory.h"
#include "model/object_list.h"
#include "support/fake_host.h"
#include "settings/registry_names.h"
#include "support/fake_platform.h"

namespace {

std::atomic<bool> gArmed{false};
std::atomic<int> gHits{0};
char gNeedle8[64];
std::size_t gNeedle8Len = 0;
char gNeedle16[128];
std::size_t gNeedle16Len = 0;

bool Contains(const char* block, std::size_t n, const char* needle, std::size_t len) {
  if (len == 0 || n < len) return false;
  for (std::size_t i = 0; i + len <= n; ++i)
    if (block[i] == needle[0] && std::memcmp(block + i, needle, len) == 0) return true;
  return false;
}

__attribute__((noinline)) void OnHit() { ++gHits; }

void Inspect(void* p) {
  if (p == nullptr || !gArmed.load()) return;
  const std::size_t n = ::malloc_usable_size(p);
  const auto* block = static_cast<const char*>(p);
  if (Contains(block, n, gNeedle8, gNeedle8Len) || Contains(block, n, gNeedle16, gNeedle16Len)) OnHit();
}

}  // namespace

// Not inlined: the compiler would see free() on a block from operator new.
__attribute__((noinline)) void* operator new(std::size_t n) {
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  Inspect(p);
  std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
  Inspect(p);
  std::free(p);
}

namespace arcavel {
namespace {

class WipeTest : public ::testing::Test {
 protected:
  static void SetNeedle(const char* secret) {
    gNeedle8Len = std::strlen(secret);
    std::memcpy(gNeedle8, secret, gNeedle8Len);
    gNeedle16Len = 0;
    for (std::size_t i = 0; i < gNeedle8Len; ++i) {
      gNeedle16[gNeedle16Len++] = secret[i];
      gNeedle16[gNeedle16Len++] = 0;
    }
  }
  void Arm() {
    gHits = 0;
    gArmed = true;
  }
  int Disarm() {
    gArmed = false;
    return gHits.load();
  }
};

struct TSecretCase {
  const char* Label;
  const char* Body;  // %s stands for the secret
};

std::string Fill(const char* body, const char* secret) {
  std::string out;
  for (const char* p = body; *p != 0; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += secret;
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

const TSecretCase kCases[] = {
    {"account password", R"({"record":{"id":1,"template":"account","name":"a","password":"%s","passwordRe":"%s"}})"},
    {"secret account", R"({"record":{"id":2,"template":"account-sec","name":"a","attributes":{"sec-loginName":"%s","sec-serverAddress":"%s","sec-note":"x\n%s"}}})"},
    {"card", R"({"record":{"id":3,"template":"ccard","name":"c","attributes":{"number":"%s","cvv":"%s","pin":"%s","expiration":"%s","sec-note":"%s"}}})"},
    {"certificate", R"({"record":{"id":4,"template":"cert","name":"k","attributes":{"filePassword":"%s","alias":"%s"}}})"},
    {"external file", R"({"record":{"id":5,"template":"external-file","name":"e","attributes":{"efKey":"%s","efIV":"%s","efAAD":"%s"}}})"},
    {"password answer", R"({"password":"%s"})"},
};

TEST_F(WipeTest, ObjectsAndTheirJsonLeaveNoSecretInReleasedMemory) {
  const char* secret = "Zq8-S3cr3t-Passw0rd-7731";
  SetNeedle(secret);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Label);
    std::string body = Fill(c.Body, secret);
    Arm();
    {
      auto obj = TArvAccount::CreateObject(body, u"", false);
      ASSERT_NE(obj, nullptr);
      // Writing the object back (as for an update or a clone) holds the secret too.
      const TSecureString text = obj->SaveTo(false, true).ToCompactText();
      EXPECT_NE(std::string_view(text).find(secret), std::string_view::npos);
      std::vector<std::u16string> lines;
      obj->SaveToList(&lines);
      for (auto& line : lines) WipeString(line);
    }
    EXPECT_EQ(Disarm(), 0);
    WipeString(body);
  }
}

TEST_F(WipeTest, WipeStringsClearsEverySecretOfAnObjectInPlace) {
  const char* secret = "Wq2-another-S3cret-9917";
  SetNeedle(secret);
  std::string body = Fill(kCases[2].Body, secret);
  auto card = TArvCreditCard::CreateObject(body, u"record", false);
  WipeString(body);
  auto* c = dynamic_cast<TArvCreditCard*>(card.get());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->SecureFieldsUsed());
  c->WipeStrings();
  EXPECT_TRUE(c->Number().empty());
  EXPECT_TRUE(c->Pin().empty());
  EXPECT_TRUE(c->SecNote().empty());
  EXPECT_FALSE(c->SecureFieldsUsed());
  Arm();
  card.reset();
  EXPECT_EQ(Disarm(), 0);
}

// A transport that answers every request at once, as a server that accepts
// everything would; it looks at what it is given like a real one.
class TAnsweringTransport final : public IHttpTransport {
 public:
  void Configure(const TTransportSettings&) override {}
  bool Perform(THttpExchange& x) override {
    std::size_t seen = x.Body.size();
    for (const auto& h : x.Headers) seen += h.Value.size();
    x.ResultCode = 200;
    x.Document = seen > 0 ? "{\"hasAccessCode\":true,\"secondFactorRequired\":false}" : "{}";
    return true;
  }
  std::string ServerCertificateSha1() const override { return {}; }
};
class TAnsweringTransports final : public IHttpTransportFactory {
 public:
  std::unique_ptr<IHttpTransport> CreateTransport() override { return std::make_unique<TAnsweringTransport>(); }
};

// Passwords, access codes, form bodies and header values of the request
// layer are secure text from end to end.
TEST_F(WipeTest, TheRequestLayerLeavesNoSecretInReleasedMemory) {
  const char* secret = "Rq7-request-layer-S3cret-5521";
  SetNeedle(secret);
  test::TFakePlatform fakes;
  TAnsweringTransports answering;
  TPlatform ports = test::WithHttp(fakes.Ports, answering);
  TArvClientContext context(ports);
  Arm();
  {
    TArvClient client(context, u"https://vault.example/", u"ann", u"", u"", u"SYSTEM", arvlngEnglish);
    client.SetPassword(u"Rq7-request-layer-S3cret-5521");
    ASSERT_TRUE(client.Connect(nullptr, false));
    client.SetAccessCode(u"Rq7-request-layer-S3cret-5521");
    TArvList boxes;
    client.GetSafeBoxes(0, boxes, false, false);
    TRESTsend http(context.Transports(), u"Rq7-request-layer-S3cret-5521");
    TSecureBytes response;
    TFormFields form{{u"password", FormValue(u"Rq7-request-layer-S3cret-5521")}};
    EXPECT_TRUE(http.Post(u"https://vault.example/api/login", form, &response));
    WipeForm(form);
    EXPECT_TRUE(http.Get(u"https://vault.example/safe/records/1", &response, true));
    client.Disconnect(true);
  }
  EXPECT_EQ(Disarm(), 0);
}

// A password typed into the host's prompt leaves nothing behind either.
TEST_F(WipeTest, APromptAnswerLeavesNoSecretInReleasedMemory) {
  const char* secret = "Pq3-typed-into-the-prompt-8808";
  SetNeedle(secret);
  test::TFakePlatform fakes;
  TArvClientContext context(fakes.Ports);
  test::TFakeHost host;
  TTotalCmdARVPlugin plugin(fakes.Ports, context, kLinuxHostConventions, plugTotalCmd, 0);
  plugin.Init(0, host.Procedures());
  host.Typed = {u"Pq3-typed-into-the-prompt-8808"};
  Arm();
  {
    TSecureText answer;
    EXPECT_TRUE(plugin.Request(wfx::RT_Password, u"Login", u"Password:", &answer, 260));
    EXPECT_EQ(answer.size(), std::strlen(secret));
  }
  EXPECT_EQ(Disarm(), 0);
}

// A whole sign-in of a panel through the host's prompts (domain, user,
// password, then the access code), and the plugin's end, release nothing
// that holds the password or the code.
TEST_F(WipeTest, ASignInThroughThePromptsLeavesNoSecretInReleasedMemory) {
  const char* secret = "Sq9-panel-sign-in-S3cret-4410";
  SetNeedle(secret);
  test::TFakePlatform fakes;
  TAnsweringTransports answering;
  TPlatform ports = test::WithHttp(fakes.Ports, answering);
  TArvClientContext context(ports);
  fakes.Registry.SetString(TRegRoot::HKCU, SessionKeyPath(u"Dev"), kValURL, u"https://vault.example/");
  test::TFakeHost host;
  Arm();
  {
    TTotalCmdARVPlugin plugin(ports, context, kLinuxHostConventions, plugTotalCmd, 0);
    plugin.Init(0, host.Procedures());
    host.Typed = {u"", u"ann", u"  Sq9-panel-sign-in-S3cret-4410 ", u"Sq9-panel-sign-in-S3cret-4410"};
    auto panel = std::make_unique<TTotalCmdARVPanel>(&plugin, 0, u"Dev", 1);
    ASSERT_TRUE(panel->LoginSession(0, u"Dev", true, false));
    TSecureText code;
    ASSERT_TRUE(panel->AccessCodeDialog(code, false));
    EXPECT_EQ(code.size(), std::strlen(secret));
    EXPECT_TRUE(host.Typed.empty());
  }
  EXPECT_EQ(Disarm(), 0);
}

// A password typed into the login dialog and a record's password revealed
// and hidden in its dialog go through the renderer protocol's JSON texts and
// the view-models: nothing released keeps them.
TEST_F(WipeTest, TheDialogsLeaveNoSecretInReleasedMemory) {
  const char* secret = "Dq4-dialog-S3cret-Passw0rd-5150";
  SetNeedle(secret);
  Arm();
  {
    TLoginDialogModel login(false, u"Login to Dev", u"https://vault.example", u"", u"ann");
    login.OpenJson();
    TSecureString typed = "{\"event\":\"change\",\"id\":\"edtArvPswd\",\"text\":\"";
    typed += secret;
    typed += "\"}";
    login.HandleJson(View(typed));
    login.HandleJson(R"({"event":"press","id":"btnConnect"})");
    EXPECT_EQ(login.Result(), mrOk);
    EXPECT_EQ(login.Password().size(), std::strlen(secret));

    TSecureString listed = R"({"record":{"id":1,"template":"account","name":"mail"}})";
    auto account = TArvAccount::CreateObject(View(listed), u"", false);
    ASSERT_NE(account, nullptr);
    auto* record = dynamic_cast<TArvRecord*>(account.get());
    TRecordDialogServices services;
    services.FetchSecrets = [&](TArvRecord& shown, std::u16string&) {
      TSecureString body = R"({"record":{"id":1,"template":"account","name":"mail","password":")";
      body += secret;
      body += "\"}}";
      auto fetched = TArvAccount::CreateObject(View(body), u"", false);
      shown.GetSecureFieldsFrom(fetched.get());
      return true;
    };
    TRecordDialogModel dialog(*record, true, true, services);
    dialog.OpenJson();
    const TSecureString shown = dialog.HandleJson(R"({"event":"press","id":"sbShowPswd"})");
    EXPECT_NE(View(shown).find(secret), std::string_view::npos) << "revealed to the renderer";
    dialog.HandleJson(R"({"event":"press","id":"sbHidePswd"})");
    dialog.HandleJson(R"({"event":"press","id":"btnCancel"})");
  }
  EXPECT_EQ(Disarm(), 0);
}

TEST_F(WipeTest, WipeStringZeroesTheWholeBuffer) {
  const char* secret = "Xv5-long-enough-to-live-on-the-heap-0042";
  SetNeedle(secret);
  auto* s = new std::u16string(u"Xv5-long-enough-to-live-on-the-heap-0042");
  s->resize(4);  // the rest stays in the buffer beyond size()
  WipeString(*s);
  Arm();
  delete s;
  EXPECT_EQ(Disarm(), 0);
}

}  // namespace
}  // namespace arcavel
