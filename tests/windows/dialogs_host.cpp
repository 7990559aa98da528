// A test host for the plugin's own dialogs on Windows: it loads the DLL as a
// file manager does, shows a main window and announces it, and makes the
// requests that open the dialogs. A second thread drives each dialog by
// messages to its controls (found by the "ArcavelControl" property the
// renderer gives them): text set with WM_SETTEXT, buttons pressed with
// BM_CLICK, states read back with WM_GETTEXT and IsWindowEnabled. Each
// dialog is saved as a bitmap (the window's own pixels) into the folder
// given.
// Usage: dialogs_host.exe PLUGIN.wfx64 SHOT_DIR
//        (the user's settings hold the sessions "Dev" (user Admin, password
//        demo, access code 1234) and "Alice" (user alice, password wonder,
//        second-factor code 123456) of a running server)
// Prints one "ok"/"FAIL" line per check; exit 0 when all passed.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "plugin_dll.h"

namespace {

using namespace test_host;

std::atomic<int> gFailures{0};
std::atomic<int> gPrompts{0};
std::wstring gShots;

void Check(const char* what, bool ok) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  std::fflush(stdout);
  if (!ok) ++gFailures;
}

int __stdcall Progress(int, wchar_t*, wchar_t*, int) { return 0; }
void __stdcall Log(int, int, wchar_t*) {}
// With the dialogs shown, the host's own prompts are never needed.
BOOL __stdcall Request(int, int type, wchar_t* title, wchar_t* text, wchar_t*, int) {
  ++gPrompts;
  std::printf("     host prompt %d: %ls / %ls\n", type, title != nullptr ? title : L"", text != nullptr ? text : L"");
  std::fflush(stdout);
  return FALSE;
}

// ---- Finding and driving the dialogs.

HWND WaitDialog(const wchar_t* caption, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 50) {
    HWND w = ::FindWindowW(L"ArcavelDialog", caption);
    if (w != nullptr && ::IsWindowVisible(w)) return w;
    ::Sleep(50);
  }
  return nullptr;
}

bool WaitGone(HWND dialog, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (!::IsWindow(dialog) || !::IsWindowVisible(dialog)) return true;
    ::Sleep(50);
  }
  return false;
}

struct TFind {
  ATOM Atom;
  HWND Found;
};

BOOL CALLBACK FindChild(HWND child, LPARAM data) {
  auto* find = reinterpret_cast<TFind*>(data);
  if (reinterpret_cast<UINT_PTR>(::GetPropW(child, L"ArcavelControl")) == find->Atom) {
    find->Found = child;
    return FALSE;
  }
  return TRUE;
}

HWND Control(HWND dialog, const wchar_t* id) {
  TFind find{::GlobalFindAtomW(id), nullptr};
  if (find.Atom == 0 || dialog == nullptr) return nullptr;
  ::EnumChildWindows(dialog, &FindChild, reinterpret_cast<LPARAM>(&find));
  return find.Found;
}

std::wstring Text(HWND control) {
  wchar_t buffer[1024] = {};
  ::SendMessageW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

void Type(HWND dialog, const wchar_t* id, const wchar_t* text) {
  ::SendMessageW(Control(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  ::Sleep(100);
}

// Posted: the press may open another dialog and must not block this thread.
void Press(HWND dialog, const wchar_t* id) {
  ::PostMessageW(Control(dialog, id), BM_CLICK, 0, 0);
  ::Sleep(200);
}

bool WaitText(HWND control, const std::wstring& want, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (Text(control) == want) return true;
    ::Sleep(50);
  }
  return false;
}

// The dialog's pixels into SHOT_DIR\name.bmp.
void Shot(HWND window, const wchar_t* name) {
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  ::Sleep(300);
  RECT r{};
  ::GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  ::SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = w;
  info.biHeight = h;
  info.biPlanes = 1;
  info.biBitCount = 24;
  const int stride = (w * 3 + 3) & ~3;
  std::string pixels(static_cast<std::size_t>(stride) * h, '\0');
  ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  const std::wstring path = gShots + L"\\" + name + L".bmp";
  if (FILE* out = ::_wfopen(path.c_str(), L"wb")) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info, sizeof info, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
  }
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
}

// Runs request on this (the host's) thread while driver drives the dialogs
// it opens; the host's window keeps its messages flowing meanwhile.
template <typename R>
R WithDriver(const std::function<R()>& request, const std::function<void()>& driver) {
  std::thread thread(driver);
  const R result = request();
  thread.join();
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dialogs_host PLUGIN SHOT_DIR\n");
    return 2;
  }
  gShots = argv[2];
  // The file manager's main window.
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"TestHostMain";
  ::RegisterClassW(&windowClass);
  HWND main = ::CreateWindowW(L"TestHostMain", L"Test Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 900, 600,
                              nullptr, nullptr, windowClass.hInstance, nullptr);
  if (main == nullptr) {
    std::printf("cannot make a window (error %lu): no display?\n", ::GetLastError());
    return 1;
  }
  HMODULE plugin = ::LoadLibraryW(argv[1]);
  if (plugin == nullptr) {
    std::printf("cannot load the plugin %ls (error %lu)\n", argv[1], ::GetLastError());
    return 1;
  }
  auto init = reinterpret_cast<TInit>(::GetProcAddress(plugin, "FsInitW"));
  auto findFirst = reinterpret_cast<TFindFirst>(::GetProcAddress(plugin, "FsFindFirstW"));
  auto findNext = reinterpret_cast<TFindNext>(::GetProcAddress(plugin, "FsFindNextW"));
  auto findClose = reinterpret_cast<TFindClose>(::GetProcAddress(plugin, "FsFindClose"));
  auto execute = reinterpret_cast<TExecute>(::GetProcAddress(plugin, "FsExecuteFileW"));
  auto mkdir = reinterpret_cast<TMkDir>(::GetProcAddress(plugin, "FsMkDirW"));
  init(1, Progress, Log, Request);
  // The file manager tells the plugin its main window.
  wchar_t none[2] = L"";
  wchar_t mode[] = L"MODE I";
  execute(main, none, mode);

  // ---- The login dialog.
  const int listed = WithDriver<int>([&] { return CountEntries(findFirst, findNext, findClose, L"\\Dev"); }, [&] {
    HWND d = WaitDialog(L"Login to Dev");
    Check("the login dialog opens from the DLL", d != nullptr);
    if (d == nullptr) return;
    Check("it is owned by the host's window", ::GetWindow(d, GW_OWNER) == main);
    Check("the host's window is disabled meanwhile", !::IsWindowEnabled(main));
    Check("Connect is off while the password is empty", !::IsWindowEnabled(Control(d, L"btnConnect")));
    Type(d, L"edtArvPswd", L"demo");
    Check("Connect once it is typed", ::IsWindowEnabled(Control(d, L"btnConnect")) != FALSE);
    Shot(d, L"login");
    Press(d, L"btnConnect");
    Check("the login dialog closes", WaitGone(d));
  });
  Check("signed in: the session is listed", listed >= 5);
  Check("the host's window is enabled again", ::IsWindowEnabled(main) != FALSE);

  // ---- The record dialog, the access code over it.
  CountEntries(findFirst, findNext, findClose, L"\\Dev\\Office (Admin)");
  wchar_t account[MAX_PATH] = L"\\Dev\\Office (Admin)\\mail.account";
  wchar_t properties[] = L"properties";
  WithDriver<int>([&] { return execute(main, account, properties); }, [&] {
    HWND d = WaitDialog(L"Edit Account");
    Check("Alt+Enter opens the record dialog", d != nullptr);
    if (d == nullptr) return;
    HWND password = Control(d, L"edtPassword");
    Check("the hidden password is not in the dialog", Text(password).empty());
    Press(d, L"sbShowPswd");
    HWND code = WaitDialog(L"Dev");
    Check("Show asks the access code in a dialog over it", code != nullptr);
    if (code != nullptr) {
      Check("which belongs to the record dialog", ::GetWindow(code, GW_OWNER) == d);
      Type(code, L"edtArvAccessCode", L"1234");
      Shot(code, L"access-code");
      Press(code, L"btnOK");
      WaitGone(code);
    }
    Check("the password is revealed", WaitText(password, L"Mail-Pa55"));
    Shot(d, L"record-revealed");
    Press(d, L"sbHidePswd");
    Check("Hide empties it", WaitText(password, L""));
    Press(d, L"btnCancel");
    Check("the record dialog closes", WaitGone(d));
  });

  // ---- The session dialog for a new session (F7 in the sessions folder).
  CountEntries(findFirst, findNext, findClose, L"\\");
  wchar_t work[MAX_PATH] = L"\\Work";
  const BOOL added = WithDriver<BOOL>([&] { return mkdir(work); }, [&] {
    HWND d = WaitDialog(L"Configuration of a new Session");
    Check("F7 opens the session dialog", d != nullptr);
    if (d == nullptr) return;
    Check("OK is off without an address", !::IsWindowEnabled(Control(d, L"btnOK")));
    Type(d, L"edtURL", L"https://vault.example:8443");
    Shot(d, L"session");
    Press(d, L"btnOK");
    WaitGone(d);
  });
  Check("the new session is stored", added != FALSE);

  // ---- The new safe box dialog (F7 at the session root).
  CountEntries(findFirst, findNext, findClose, L"\\Dev");
  wchar_t box[MAX_PATH] = L"\\Dev\\Gamma";
  const BOOL created = WithDriver<BOOL>([&] { return mkdir(box); }, [&] {
    HWND d = WaitDialog(L"New Safe Box");
    Check("F7 at the root opens the new safe box dialog", d != nullptr);
    if (d == nullptr) return;
    Shot(d, L"new-safe-box");
    Press(d, L"btOK");
    WaitGone(d);
  });
  Check("the box is created", created != FALSE);

  // ---- The second factor: a wrong code flashes and clears, the right one
  // closes the dialog (the session "Alice" signs in as alice).
  const int aliceListed = WithDriver<int>([&] { return CountEntries(findFirst, findNext, findClose, L"\\Alice"); }, [&] {
    HWND login = WaitDialog(L"Login to Alice");
    Check("the login dialog of the second session", login != nullptr);
    if (login == nullptr) return;
    Type(login, L"edtArvPswd", L"wonder");
    Press(login, L"btnConnect");
    WaitGone(login);
    HWND d = WaitDialog(L"TWO-FACTOR AUTHENTICATION");
    Check("the second-factor dialog opens", d != nullptr);
    if (d == nullptr) return;
    const auto enter = [&](const wchar_t* code) {
      for (int k = 0; k < 6; ++k) {
        const std::wstring id = L"edtDigit" + std::to_wstring(k + 1);
        const wchar_t digit[2] = {code[k], 0};
        Type(d, id.c_str(), digit);
      }
    };
    enter(L"000000");
    Check("a wrong code clears the six boxes", WaitText(Control(d, L"edtDigit1"), L"") && ::IsWindow(d));
    Shot(d, L"second-factor");
    enter(L"123456");
    Check("the right code closes the dialog", WaitGone(d));
  });
  Check("signed in with the second factor", aliceListed >= 5);

  Check("no host prompt was needed", gPrompts.load() == 0);
  ::FreeLibrary(plugin);
  ::DestroyWindow(main);
  std::printf("%d check(s) failed\n", gFailures.load());
  return gFailures.load() == 0 ? 0 : 1;
}
