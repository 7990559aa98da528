// The set of fake ports a test builds the plugin, the settings or a client
// on. The network, TLS and certificate ports are the real ones (tests talk to
// the local vault server); the clock is moved by hand.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/curl/curl_transport.h"
#include "platform/deadline_timers.h"
#include "platform/embedded_resources.h"
#include "platform/openssl/linked_tls_library.h"
#include "platform/openssl/openssl_certificates.h"
#include "platform/platform.h"
#include "support/fake_registry.h"
#include "support/time_zones.h"

namespace arcavel::test {

class TFakeLastError final : public ILastError {
 public:
  void Set(std::uint32_t code) override { FCode = code; }
  std::uint32_t Get() const override { return FCode; }

 private:
  std::uint32_t FCode = 0;
};

class TFakeModuleInfo final : public IModuleInfo {
 public:
  std::u16string Path = u"/opt/plugins/arcavel.wfx";
  std::u16string ModulePath() const override { return Path; }
};

class TFakeSystemFolders final : public ISystemFolders {
 public:
  std::u16string Temp = u"C:\\Users\\Ann\\AppData\\Local\\Temp\\";
  std::u16string LocalAppData = u"C:\\Users\\Ann\\AppData\\Local\\";
  std::map<std::u16string, std::u16string> Env;
  std::u16string TempFolder() const override { return Temp; }
  std::u16string LocalAppDataFolder() const override { return LocalAppData; }
  std::optional<std::u16string> Environment(const std::u16string& name) const override {
    auto it = Env.find(name);
    if (it == Env.end()) return std::nullopt;
    return it->second;
  }
};

// Files in memory. Sinks write into Content only on commit; WriteCount
// counts whole-file writes and commits.
class TFakeFiles final : public IFiles {
 public:
  std::map<std::u16string, std::string> Content;
  bool FailWrites = false;
  int WriteCount = 0;
  std::vector<std::u16string> Removed;
  TLocalPathStyle Style = kPosixPaths;

  const TLocalPathStyle& PathStyle() const override { return Style; }
  std::optional<TSecureBytes> ReadFile(const std::u16string& path, std::size_t maxBytes, std::string* error = nullptr,
                                       TReadFailure* failure = nullptr) override {
    auto it = Content.find(path);
    if (it == Content.end() || it->second.size() > maxBytes) {
      if (error != nullptr) *error = it == Content.end() ? "No such file or directory" : "file too large";
      if (failure != nullptr) *failure = it == Content.end() ? TReadFailure::Missing : TReadFailure::TooLarge;
      return std::nullopt;
    }
    if (failure != nullptr) *failure = TReadFailure::None;
    return TSecureBytes(it->second.data(), it->second.size());
  }
  bool Exists(const std::u16string& path) override { return Content.count(path) > 0; }
  bool WriteFile(const std::u16string& path, std::string_view bytes, std::string* error = nullptr,
                 bool = false) override {
    if (FailWrites) {
      if (error != nullptr) *error = "Permission denied";
      return false;
    }
    ++WriteCount;
    Content[path] = std::string(bytes);
    return true;
  }
  std::unique_ptr<IFileSink> CreateSink(const std::u16string& path, const TSinkOptions& options,
                                        std::string* error = nullptr) override;
  // Each commit's file and whether it was to reach the disk only with the
  // next SyncFolders; how often that ran.
  std::vector<std::pair<std::u16string, bool>> Commits;
  int FolderSyncs = 0;
  bool SyncFolders(std::string* = nullptr) override {
    ++FolderSyncs;
    return true;
  }
  std::unique_ptr<IFileSource> OpenSource(const std::u16string& path, std::string* error = nullptr) override;
  // Files that cannot be deleted (held open elsewhere, say).
  std::set<std::u16string> Undeletable;
  // Files that shrink to so many bytes once they are opened for reading.
  std::map<std::u16string, std::size_t> ShrinksTo;
  bool RemoveFile(const std::u16string& path, std::string* error = nullptr) override {
    Removed.push_back(path);
    if (Undeletable.count(path) > 0) {
      if (error != nullptr) *error = "Operation not permitted";
      return false;
    }
    if (Content.erase(path) > 0) return true;
    if (error != nullptr) *error = "No such file or directory";
    return false;
  }
  bool OverwriteInPlace(const std::u16string& path, unsigned char fill) override {
    auto it = Content.find(path);
    if (it == Content.end()) return false;
    it->second.assign(it->second.size(), static_cast<char>(fill));
    return true;
  }
  std::optional<std::int64_t> ModifiedUnixMs(const std::u16string& path) override {
    return Content.count(path) > 0 ? std::optional<std::int64_t>(1767225600000) : std::nullopt;
  }
  // Encryption as a test sets it up: which files were encrypted, and the
  // answer (with its error number) every call gets.
  std::vector<std::u16string> Encrypted;
  TEncryptResult EncryptAnswer = TEncryptResult::NotOnThisSystem;
  std::uint32_t EncryptError = 0;
  TEncryptResult EncryptInPlace(const std::u16string& path, std::uint32_t* osError) override {
    if (EncryptAnswer == TEncryptResult::Encrypted) Encrypted.push_back(path);
    if (EncryptAnswer == TEncryptResult::Failed && osError) *osError = EncryptError;
    return EncryptAnswer;
  }
};

// Runs nothing: every program "cannot be started" unless a test scripts the
// answer.
class TFakeProcess final : public IProcess {
 public:
  std::optional<TProcessRun> Answer;
  std::vector<std::u16string> Started;
  TProcessRun Exchange(const std::u16string& program, std::string_view, std::size_t, int,
                       const std::function<bool(const std::string&)>&) override {
    Started.push_back(program);
    return Answer.value_or(TProcessRun{});
  }
};

// A clock that moves only when a test says so.
class TManualClock final : public IClock {
 public:
  std::int64_t NowMs() const override { return FNow; }
  std::int64_t UnixNowMs() const override { return FUnixStart + FNow; }
  void Advance(std::int64_t ms) { FNow += ms; }

 private:
  std::int64_t FNow = 1000000;
  std::int64_t FUnixStart = 1780000000000;  // 2026-05-28
};

// Records what was put on the clipboard; Clear(onlyOurs) clears only while
// the text is still the last one set through this port.
class TFakeClipboard final : public IClipboard {
 public:
  bool IsAvailable = true;
  std::u16string Text;
  bool Secret = false;
  bool Ours = false;
  std::vector<std::u16string> History;
  bool Available() override { return IsAvailable; }
  bool SetText(std::u16string_view text, bool secret) override {
    if (!IsAvailable) return false;
    Text = text;
    Secret = secret;
    Ours = true;
    History.emplace_back(text);
    return true;
  }
  bool Clear(bool onlyOurs) override {
    if (!IsAvailable || (onlyOurs && !Ours)) return false;
    Text.clear();
    Ours = false;
    return true;
  }
  // Another program takes the clipboard.
  void TakenByOther(std::u16string_view text) {
    Text = text;
    Ours = false;
  }
};

// Answers each shown form by feeding the next script's events (JSON lines)
// to the handler in order; the dialog ends with the first answer that
// closes it. A script that never closes it is a renderer that went away.
class TFakeDialogs final : public IDialogs {
 public:
  bool IsAvailable = false;
  bool HasHostWindow = true;
  std::deque<std::vector<std::string>> Scripts;
  std::vector<std::string> Forms;
  std::vector<std::string> Answers;
  bool Available() override { return IsAvailable; }
  bool HostWindow() override { return IsAvailable && HasHostWindow; }
  std::optional<TSecureString> ShowModal(std::string_view form, const TDialogEventHandler& onEvent) override {
    Forms.emplace_back(form);
    if (!IsAvailable || Scripts.empty()) return std::nullopt;
    const std::vector<std::string> events = Scripts.front();
    Scripts.pop_front();
    for (const auto& event : events) {
      TSecureString answer = onEvent(event);
      Answers.emplace_back(View(answer));
      if (Answers.back().find("\"close\":") != std::string::npos) return answer;
    }
    return std::nullopt;
  }
};

// The embedded help pages, and icons that are distinct fake handles; the
// names asked for are recorded.
class TFakeResources final : public IResources {
 public:
  std::optional<std::string_view> Find(std::string_view name) const override { return FEmbedded.Find(name); }
  void* Icon(std::string_view name) const override {
    Requested.emplace_back(name);
    if (!IconsAvailable) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + Requested.size()));
  }
  bool IconsAvailable = true;
  mutable std::vector<std::string> Requested;

 private:
  TEmbeddedResources FEmbedded;
};

struct TFakePlatform {
  TFakeRegistry Registry;
  TFakeLastError LastError;
  TFakeModuleInfo Module;
  TFakeResources Resources;
  TFakeSystemFolders Folders;
  TFakeFiles Files;
  TFakeProcess Process;
  TCurlTransportFactory Http;
  TLinkedTlsLibrary TlsLibrary{u"/usr/bin/"};
  TOpenSslCertificates Certificates;
  TFixedZone TimeZone{0};
  TManualClock Clock;
  TDeadlineTimers Timers{Clock};
  TFakeClipboard Clipboard;
  TFakeDialogs Dialogs;
  TPlatform Ports{Registry, LastError, Module,       Resources, Folders,   Files,     Process,  Http,
                  TlsLibrary, Certificates, TimeZone, Clock, Timers, Clipboard, Dialogs};
};

// The same ports with another TLS library.
inline TPlatform WithTlsLibrary(const TPlatform& p, ITlsLibrary& tls) {
  return TPlatform{p.Registry, p.LastError,    p.Module,   p.Resources, p.Folders, p.Files,  p.Process,  p.Http,
                   tls,        p.Certificates, p.TimeZone, p.Clock,     p.Timers,  p.Clipboard, p.Dialogs};
}

// The same ports with another HTTP transport.
inline TPlatform WithHttp(const TPlatform& p, IHttpTransportFactory& http) {
  return TPlatform{p.Registry, p.LastError,    p.Module,   p.Resources, p.Folders, p.Files,     p.Process, http,
                   p.TlsLibrary, p.Certificates, p.TimeZone, p.Clock,     p.Timers,  p.Clipboard, p.Dialogs};
}

}  // namespace arcavel::test
