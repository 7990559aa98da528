// Fuzz target: arbitrary bytes as a session file (".ARV", ".CFG", ".INI")
// copied into the sessions folder. A file that passes the validity test is
// imported as the plugin does it (a session stored in the registry and the
// list read again); the imported session must come back from the registry,
// and from the settings file text written of that registry, with the values
// read from the file; the session file written of it must read back to the
// same values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "settings/ini_file.h"
#include "settings/session.h"
#include "settings/session_manager.h"
#include "support/fake_registry.h"

using namespace arcavel;
using arcavel::fuzz::Check;

namespace {

bool SameSettings(const TSessionSettings& a, const TSessionSettings& b) {
  return a.URL == b.URL && a.Domain == b.Domain && a.Username == b.Username &&
         a.AccessCodeTimeout == b.AccessCodeTimeout && a.EditableRecords == b.EditableRecords &&
         a.FilesWithPasswords == b.FilesWithPasswords && a.VersionType == b.VersionType &&
         a.ErrorGrouping == b.ErrorGrouping && a.ClipCopyMessage == b.ClipCopyMessage &&
         a.AllowedVersionTypeChange == b.AllowedVersionTypeChange && a.DisplayHelpFolders == b.DisplayHelpFolders &&
         a.EncryptingFiles == b.EncryptingFiles && a.CertificatePin == b.CertificatePin;
}

constexpr char16_t kName[] = u"Imported";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() > TArvIniFile::kMaxFileBytes) return 0;
  const bool valid = TArvSession::ValidText(bytes);
  const auto ini = TArvIniFile::Parse(bytes);
  Check(!valid || ini.has_value());
  if (!ini) return 0;
  // The text written of what was read reads back to the same entries.
  const std::string text = ini->Text();
  const auto again = TArvIniFile::Parse(text);
  Check(again.has_value() && again->Text() == text);

  test::TFakeRegistry registry;
  TArvSessionManager store(registry, nullptr);
  auto session = TArvSession::Load(registry, &store.Sessions(), kName, *ini);
  Check(session != nullptr);
  const TSessionSettings imported = session->Settings();

  // The session file handed out for it reads back to the same values.
  const std::string stream = session->CreateStream();
  const auto reread = TArvIniFile::Parse(stream);
  Check(reread.has_value() && TArvSession::ValidText(stream) == !imported.URL.empty());
  auto copy = TArvSession::Load(registry, nullptr, kName, *reread);
  Check(SameSettings(copy->Settings(), imported));
  Check(copy->CreateStream() == stream);
  if (!valid) return 0;

  // Imported into the store, the session is read back from the registry.
  Check(store.Add(*session, session->Name()));
  const int index = store.FindByName(kName);
  Check(index >= 0);
  Check(SameSettings(store.Sessions().At(index).Settings(), imported));

  // ... and from the settings file that registry is written to.
  const std::u16string hive = HiveName(TRegRoot::HKCU);
  const std::string file = registry.Hive(TRegRoot::HKCU).Serialize(hive);
  int bad = -1;
  test::TFakeRegistry reloaded;
  reloaded.Hive(TRegRoot::HKCU) = TRegistryTree::Parse(file, hive, &bad);
  Check(bad == 0);
  TArvSessionManager store2(reloaded, nullptr);
  Check(store2.Load(TRegistryArea::raHKCU));
  const int index2 = store2.FindByName(kName);
  Check(index2 >= 0);
  Check(SameSettings(store2.Sessions().At(index2).Settings(), imported));
  return 0;
}
