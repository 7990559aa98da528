// The set of fake ports a test builds the plugin or the settings on.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/embedded_resources.h"
#include "platform/platform.h"
#include "support/fake_registry.h"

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

class TFakeFiles final : public IFiles {
 public:
  std::map<std::u16string, std::string> Content;
  bool FailWrites = false;
  std::optional<TSecureBytes> ReadFile(const std::u16string& path, std::size_t maxBytes,
                                       std::string* error = nullptr) override {
    auto it = Content.find(path);
    if (it == Content.end() || it->second.size() > maxBytes) {
      if (error != nullptr) *error = it == Content.end() ? "No such file or directory" : "file too large";
      return std::nullopt;
    }
    return TSecureBytes(it->second.data(), it->second.size());
  }
  bool Exists(const std::u16string& path) override { return Content.count(path) > 0; }
  bool WriteFile(const std::u16string& path, std::string_view bytes, std::string* error = nullptr) override {
    if (FailWrites) {
      if (error != nullptr) *error = "Permission denied";
      return false;
    }
    Content[path] = std::string(bytes);
    return true;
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

struct TFakePlatform {
  TFakeRegistry Registry;
  TFakeLastError LastError;
  TFakeModuleInfo Module;
  TEmbeddedResources Resources;
  TFakeSystemFolders Folders;
  TFakeFiles Files;
  TFakeProcess Process;
  TPlatform Ports{Registry, LastError, Module, Resources, Folders, Files, Process};
};

}  // namespace arcavel::test
