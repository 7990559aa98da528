// The resources port on Windows (see win32_resources.h).
#include "platform/win32/win32_resources.h"

#include <windows.h>

#include <string>

#include "platform/win32/win32_module.h"

namespace arcavel {

TWin32Resources::~TWin32Resources() {
  // Destroys each icon loaded by Icon; null entries for missing icons are skipped.
  for (const auto& [name, icon] : FIcons)
    if (icon != nullptr) ::DestroyIcon(static_cast<HICON>(icon));
}

void* TWin32Resources::Icon(std::string_view name) const {
  std::string key(name);
  // ASCII is upper-cased so "help" and "HELP" share one cache entry.
  for (auto& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Guards the cache, lookup and load together, so two threads never load the same name twice.
  const std::lock_guard<std::mutex> guard(FLock);
  if (const auto it = FIcons.find(key); it != FIcons.end()) return it->second;
  const std::wstring wide(key.begin(), key.end());
  void* icon = ::LoadImageW(win32::ThisModule(), wide.c_str(), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR);
  // A failed load is cached as null, so it is not tried again.
  FIcons.emplace(std::move(key), icon);
  return icon;
}

std::optional<std::string_view> TWin32Resources::Find(std::string_view name) const {
  const std::wstring wide(name.begin(), name.end());  // resource names are ASCII
  HMODULE module = win32::ThisModule();
  // Looks only in this module, in its raw-data resources.
  HRSRC found = ::FindResourceW(module, wide.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) return std::nullopt;
  // Resources stay mapped as long as the module is loaded.
  return std::string_view(static_cast<const char*>(data), ::SizeofResource(module, found));
}

}  // namespace arcavel
