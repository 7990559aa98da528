// The clipboard port on Windows (see win32_clipboard.h).
#include "platform/win32/win32_clipboard.h"

#include <cstring>

namespace arcavel {
namespace {

// Another program may hold the clipboard for a moment: tried a few times.
bool OpenTheClipboard() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (::OpenClipboard(nullptr)) return true;
    ::Sleep(10);
  }
  return false;
}

// A registered format holding one DWORD.
void SetDwordFormat(const wchar_t* name, DWORD value) {
  const UINT format = ::RegisterClipboardFormatW(name);
  if (format == 0) return;
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, sizeof value);
  if (memory == nullptr) return;
  if (void* p = ::GlobalLock(memory)) {
    std::memcpy(p, &value, sizeof value);
    ::GlobalUnlock(memory);
    if (::SetClipboardData(format, memory) != nullptr) return;
  }
  ::GlobalFree(memory);
}

}  // namespace

bool TWin32Clipboard::SetText(std::u16string_view text, bool secret) {
  const SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return false;
  void* p = ::GlobalLock(memory);
  if (p == nullptr) {
    ::GlobalFree(memory);
    return false;
  }
  std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
  static_cast<char16_t*>(p)[text.size()] = u'\0';
  ::GlobalUnlock(memory);
  if (!OpenTheClipboard()) {
    ::SecureZeroMemory(::GlobalLock(memory), bytes);
    ::GlobalUnlock(memory);
    ::GlobalFree(memory);
    return false;
  }
  ::EmptyClipboard();
  const bool set = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  if (!set) {
    ::SecureZeroMemory(::GlobalLock(memory), bytes);
    ::GlobalUnlock(memory);
    ::GlobalFree(memory);
  } else if (secret) {
    // Clipboard managers and monitors skip content carrying this format;
    // Windows keeps it out of the clipboard history and cloud sync.
    SetDwordFormat(L"ExcludeClipboardContentFromMonitorProcessing", 0);
    SetDwordFormat(L"CanIncludeInClipboardHistory", 0);
    SetDwordFormat(L"CanUploadToCloudClipboard", 0);
  }
  ::CloseClipboard();
  FOurs = set;
  FOurSequence = ::GetClipboardSequenceNumber();
  return set;
}

bool TWin32Clipboard::Clear(bool onlyOurs) {
  if (onlyOurs && (!FOurs || ::GetClipboardSequenceNumber() != FOurSequence)) return false;
  if (!OpenTheClipboard()) return false;
  if (onlyOurs && ::GetClipboardSequenceNumber() != FOurSequence) {
    ::CloseClipboard();
    return false;
  }
  // The text is still in this process's memory: zeroed before it is freed.
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (void* p = ::GlobalLock(data)) {
      ::SecureZeroMemory(p, ::GlobalSize(data));
      ::GlobalUnlock(data);
    }
  }
  const bool emptied = ::EmptyClipboard() != 0;
  ::CloseClipboard();
  FOurs = false;
  return emptied;
}

}  // namespace arcavel
