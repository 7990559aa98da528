// The registry port on Windows (see win32_registry.h).
#include "platform/win32/win32_registry.h"

#include <windows.h>

#include "platform/win32/win32_text.h"

namespace arcavel {
namespace {

using win32::W;

// Any root other than HKLM maps to HKEY_CURRENT_USER.
HKEY Hive(TRegRoot root) { return root == TRegRoot::HKLM ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Owns one open key and closes it in the destructor, which is why copying is deleted.
class TWin32Key final : public IRegistryKey {
 public:
  explicit TWin32Key(HKEY key) : FKey(key) {}
  ~TWin32Key() override { ::RegCloseKey(FKey); }
  TWin32Key(const TWin32Key&) = delete;
  TWin32Key& operator=(const TWin32Key&) = delete;

  std::vector<std::u16string> SubKeyNames() override {
    std::vector<std::u16string> names;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
      // Reset before each call because RegEnumKeyExW overwrites it with the name's length; 256
      // fits the longest key name plus terminator.
      DWORD length = 256;
      const LONG rc = ::RegEnumKeyExW(FKey, index, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      // Any other error ends the list early, returning the names read so far.
      if (rc != ERROR_SUCCESS) break;
      names.emplace_back(reinterpret_cast<const char16_t*>(name), length);
    }
    return names;
  }

  bool ValueExists(const std::u16string& name) override {
    return ::RegQueryValueExW(FKey, W(name), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }

  std::optional<std::u16string> ReadString(const std::u16string& name) override {
    DWORD type = 0;
    DWORD bytes = 0;
    // The first call asks only for the type and byte size. REG_EXPAND_SZ values are returned as
    // stored, without expanding their variables.
    if (::RegQueryValueExW(FKey, W(name), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // bytes / 2 + 1 units cover an odd byte count: 11 bytes gives 6 units, that is 12 bytes.
    std::u16string value(bytes / 2 + 1, u'\0');
    if (::RegQueryValueExW(FKey, W(name), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) !=
        ERROR_SUCCESS)
      return std::nullopt;
    // The second call sets bytes to the amount actually copied; a value that grew in between makes
    // that call fail, giving nullopt.
    value.resize(bytes / 2);
    // Stored with or without its terminator.
    while (!value.empty() && value.back() == u'\0') value.pop_back();
    return value;
  }

  std::optional<std::uint32_t> ReadDword(const std::u16string& name) override {
    DWORD type = 0;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    // Accepts only a REG_DWORD of exactly 4 bytes; a larger value fails the call itself.
    if (::RegQueryValueExW(FKey, W(name), nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof value)
      return std::nullopt;
    return value;
  }

  bool WriteString(const std::u16string& name, const std::u16string& value) override {
    // The size includes the terminator that c_str supplies.
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
    return ::RegSetValueExW(FKey, W(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
           ERROR_SUCCESS;
  }

  bool WriteDword(const std::u16string& name, std::uint32_t value) override {
    const DWORD v = value;
    return ::RegSetValueExW(FKey, W(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) ==
           ERROR_SUCCESS;
  }

 private:
  HKEY FKey;
};

}  // namespace

bool TWin32Registry::KeyExists(TRegRoot root, const std::u16string& path) {
  HKEY key = nullptr;
  // KEY_WOW64_64KEY makes every call here use the 64-bit view, even from a 32-bit process.
  if (::RegOpenKeyExW(Hive(root), W(path), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

std::unique_ptr<IRegistryKey> TWin32Registry::OpenKey(TRegRoot root, const std::u16string& path, TRegAccess access,
                                                      bool canCreate) {
  const REGSAM rights = (access == TRegAccess::Read ? KEY_READ : KEY_READ | KEY_WRITE) | KEY_WOW64_64KEY;
  HKEY key = nullptr;
  LONG rc;
  // Only ReadWrite access creates; canCreate with Read access just opens.
  if (canCreate && access == TRegAccess::ReadWrite)
    rc = ::RegCreateKeyExW(Hive(root), W(path), 0, nullptr, REG_OPTION_NON_VOLATILE, rights, nullptr, &key, nullptr);
  else
    rc = ::RegOpenKeyExW(Hive(root), W(path), 0, rights, &key);
  if (rc != ERROR_SUCCESS) return nullptr;
  return std::make_unique<TWin32Key>(key);
}

bool TWin32Registry::DeleteKey(TRegRoot root, const std::u16string& path) {
  HKEY parent = nullptr;
  // Splits at the last backslash: u"Software\\A\\B" gives parent u"Software\\A" and name u"B". A
  // path with no backslash names a key directly under the hive.
  const std::size_t slash = path.rfind(u'\\');
  const std::u16string parentPath = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  if (::RegOpenKeyExW(Hive(root), W(parentPath), 0, KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, &parent) !=
      ERROR_SUCCESS)
    return false;
  const LONG rc = ::RegDeleteTreeW(parent, W(name));
  // If RegDeleteTreeW already removed the key itself, this call reports it as not found, which
  // still counts as deleted below.
  const LONG gone = rc == ERROR_SUCCESS ? ::RegDeleteKeyExW(parent, W(name), KEY_WOW64_64KEY, 0) : rc;
  ::RegCloseKey(parent);
  return rc == ERROR_SUCCESS && (gone == ERROR_SUCCESS || gone == ERROR_FILE_NOT_FOUND);
}

}  // namespace arcavel
