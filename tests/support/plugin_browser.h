// The plugin driven through its entry points as a file manager drives it,
// on fake ports with a recording host, against the local vault server.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "contract/host_contract.h"
#include "engine/arv_panel.h"
#include "host/export_calls.h"
#include "host/totalcmd_panel.h"
#include "settings/registry_names.h"
#include "support/fake_host.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace arcavel::test {

using Calls = TExportCalls<TTotalCmdARVPlugin>;
inline constexpr auto HKCU = TRegRoot::HKCU;
inline constexpr auto HKLM = TRegRoot::HKLM;

// "AB:CD:..." of the certificate in a PEM file.
inline std::u16string Fingerprint(const std::string& pemFile) {
  const std::string pem = ReadFileText(pemFile);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, EVP_sha1(), digest, &length);
  X509_free(cert);
  return FingerprintText(std::string_view(reinterpret_cast<const char*>(digest), length));
}

struct TEntry {
  std::string Name;  // with "/" after directories
  std::uint64_t Size = 0;
  std::uint64_t Time = 0;
};

// What the user types and answers, by prompt.
struct TUserAnswers {
  std::optional<std::u16string> Domain;  // unset: the preset is kept
  std::optional<std::u16string> User;
  std::u16string Password = u"demo";
  std::deque<std::u16string> Codes;  // access codes, in order; then Code
  std::u16string Code = u"1234";
  std::deque<std::u16string> SecondFactor;  // empty queue: Cancel
  std::u16string CancelAt;                  // the text of a prompt answered with Cancel
  bool TrustCertificate = false;
  // Passwords typed for files being stored, by the file's name (the
  // prompt's title); a file not named here gets Password.
  std::map<std::u16string, std::u16string> FilePasswords;
};

// The plugin on fake ports with a recording host, driven through its entry
// points with host paths ("/Dev/Box").
class TBrowser {
 public:
  explicit TBrowser(TFakePlatform& fakes, TArvClientContext& context) : FFakes(fakes), FContext(context) {
    Host.Responder = [this](const TRecordedRequest& r, TSecureText& typed) { return Respond(r, typed); };
  }
  ~TBrowser() { Plugin.reset(); }

  void Start() {
    Plugin = std::make_unique<TTotalCmdARVPlugin>(FFakes.Ports, FContext, kLinuxHostConventions, Kind, 0);
    Plugin->Init(1, Host.Procedures());
  }

  std::vector<TEntry> Entries(const std::u16string& path) {
    std::vector<TEntry> out;
    auto fd = std::make_unique<wfx::THostFindData>();
    const std::uintptr_t h = Calls::FindFirstW(Plugin.get(), path.c_str(), fd.get());
    LastHandle = h;
    if (h == wfx::kInvalidHandle) return out;
    do {
      TEntry e;
      e.Name = Utf16ToUtf8(fd->cFileName);
      if ((fd->dwFileAttributes & 0x80000010u) == 0x10u) e.Name += "/";
      e.Size = (static_cast<std::uint64_t>(fd->nFileSizeHigh) << 32) | fd->nFileSizeLow;
      e.Time = (static_cast<std::uint64_t>(fd->ftLastWriteTime.dwHighDateTime) << 32) |
               fd->ftLastWriteTime.dwLowDateTime;
      out.push_back(e);
    } while (Calls::FindNextW(Plugin.get(), h, fd.get()) != 0);
    Calls::FindClose(Plugin.get(), h);
    return out;
  }
  std::vector<std::string> List(const std::u16string& path) {
    std::vector<std::string> names;
    for (const auto& e : Entries(path)) names.push_back(e.Name);
    return names;
  }
  // Enter on an entry: the result and the path the host goes to.
  std::pair<std::int32_t, std::u16string> Open(const std::u16string& path) {
    std::u16string buffer = path;
    buffer.resize(wfx::kHostMaxPath, u'\0');
    const std::int32_t rc = Calls::ExecuteFileW(Plugin.get(), nullptr, buffer.data(), u"open");
    return {rc, std::u16string(buffer.c_str())};
  }

  // How many requests had this text (prompts) or title (messages).
  int Asked(std::u16string_view textOrTitle) const {
    int n = 0;
    for (const auto& r : Host.Requests)
      if (r.Text == textOrTitle || r.Title == textOrTitle) ++n;
    return n;
  }
  // The panel of the one signed-in session.
  TTotalCmdARVPanel& Panel() { return *static_cast<TTotalCmdARVPanel*>(Plugin->Panels().GetPanel(0)); }
  // The texts of the message boxes shown.
  std::vector<std::u16string> Messages() const {
    std::vector<std::u16string> out;
    for (const auto& r : Host.Requests)
      if (r.Type == wfx::RT_MsgOK || r.Type == wfx::RT_MsgYesNo || r.Type == wfx::RT_MsgOKCancel) out.push_back(r.Text);
    return out;
  }

  TFakeHost Host;
  TUserAnswers User;
  // The host kind the plugin is made for: the Linux build's by default.
  TPluginType Kind = plugDoubleCmd;
  std::unique_ptr<TTotalCmdARVPlugin> Plugin;
  std::uintptr_t LastHandle = 0;

 private:
  bool Respond(const TRecordedRequest& r, TSecureText& typed) {
    auto type = [&typed](std::u16string_view text) { typed.assign(text.data(), text.size()); };
    if (!User.CancelAt.empty() && r.Text == User.CancelAt) return false;
    if (r.Type == wfx::RT_MsgYesNo && r.Title == u"Certificate") return User.TrustCertificate;
    if (r.Type == wfx::RT_MsgOK || r.Type == wfx::RT_MsgYesNo || r.Type == wfx::RT_MsgOKCancel) return true;
    if (r.Text == u"Domain") {
      if (User.Domain) type(*User.Domain);
    } else if (r.Text == u"username") {
      if (User.User) type(*User.User);
    } else if (r.Text == u"Enter password") {
      const auto file = User.FilePasswords.find(r.Title);
      type(file != User.FilePasswords.end() ? file->second : User.Password);
    } else if (AsksForAccessCode(r.Title)) {
      if (!User.Codes.empty()) {
        type(User.Codes.front());
        User.Codes.pop_front();
      } else {
        type(User.Code);
      }
    } else if (r.Title == u"TWO-FACTOR AUTHENTICATION") {
      if (User.SecondFactor.empty()) return false;
      type(User.SecondFactor.front());
      User.SecondFactor.pop_front();
    }
    return true;
  }

  TFakePlatform& FFakes;
  TArvClientContext& FContext;
};

inline void SeedSession(TFakeRegistry& reg, TRegRoot root, const std::u16string& name, const std::u16string& url,
                 const std::u16string& user, const std::u16string& pin) {
  const std::u16string key = SessionKeyPath(name);
  reg.SetString(root, key, kValURL, url);
  if (!user.empty()) reg.SetString(root, key, kValUsername, user);
  if (!pin.empty()) reg.SetString(root, key, kValCertificatePin, pin);
}

inline std::string Hive(TFakeRegistry& reg, TRegRoot root) {
  return reg.Hive(root).Serialize(root == HKCU ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE");
}


}  // namespace arcavel::test
