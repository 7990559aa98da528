// The Windows clipboard port: a secret is set with the formats that keep it
// out of monitors, the history and cloud sync; read back by another reader;
// cleared only while it is still the plugin's. Run under Wine by the test
// command; prints one line per check and exits non-zero on a failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/win32_clipboard.h"

namespace {

int gFailures = 0;

void Check(const char* name, bool ok) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", name);
  if (!ok) ++gFailures;
}

std::u16string ReadText() {
  std::u16string text;
  if (!::OpenClipboard(nullptr)) return u"(cannot open)";
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const char16_t*>(::GlobalLock(data))) {
      text = p;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

DWORD FormatValue(const wchar_t* name, bool& present) {
  present = false;
  DWORD value = 0xFFFFFFFF;
  const UINT format = ::RegisterClipboardFormatW(name);
  if (!::OpenClipboard(nullptr)) return value;
  if (HANDLE data = ::GetClipboardData(format)) {
    present = true;
    if (const auto* p = static_cast<const DWORD*>(::GlobalLock(data))) {
      value = *p;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return value;
}

// Another program takes the clipboard.
void SetByOther(const std::u16string& text) {
  if (!::OpenClipboard(nullptr)) return;
  ::EmptyClipboard();
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
  std::memcpy(::GlobalLock(memory), text.c_str(), (text.size() + 1) * 2);
  ::GlobalUnlock(memory);
  ::SetClipboardData(CF_UNICODETEXT, memory);
  ::CloseClipboard();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // "--print": the clipboard's text (ASCII here), for the end-to-end checks.
  if (argc > 1 && std::wstring(argv[1]) == L"--print") {
    const std::u16string text = ReadText();
    for (char16_t c : text) std::putchar(c < 128 ? static_cast<char>(c) : '?');
    return 0;
  }
  arcavel::TWin32Clipboard clipboard;
  Check("a secret is set", clipboard.SetText(u"S3cret-On-The-Clipboard", true));
  Check("and read back as Unicode text", ReadText() == u"S3cret-On-The-Clipboard");
  bool present = false;
  FormatValue(L"ExcludeClipboardContentFromMonitorProcessing", present);
  Check("it is marked for clipboard monitors to skip", present);
  Check("it is kept out of the clipboard history",
        FormatValue(L"CanIncludeInClipboardHistory", present) == 0 && present);
  Check("it is kept out of cloud clipboard sync", FormatValue(L"CanUploadToCloudClipboard", present) == 0 && present);
  Check("clearing our own text empties the clipboard", clipboard.Clear(true) && ReadText().empty());

  clipboard.SetText(u"S3cret-Again", true);
  SetByOther(u"the user's own text");
  Check("another program's text is not cleared", !clipboard.Clear(true));
  Check("and stays", ReadText() == u"the user's own text");

  Check("plain text carries no exclusion marks", clipboard.SetText(u"a user name", false));
  FormatValue(L"CanIncludeInClipboardHistory", present);
  Check("(no history mark)", !present);
  Check("clearing without asking whose it is", clipboard.Clear(false) && ReadText().empty());
  return gFailures == 0 ? 0 : 1;
}
