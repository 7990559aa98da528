// A test host for the plugin's own dialogs on Windows: it loads the DLL as a
// file manager does, shows a main window and announces it, and makes the
// requests that open the dialogs. A second thread drives each dialog by
// messages to its controls (found by the "ArcavelControl" property the
// renderer gives them): text set with WM_SETTEXT, buttons pressed with
// BM_CLICK, states read back with WM_GETTEXT and IsWindowEnabled; the
// pointer moved over copy buttons with SendInput as a mouse does, and the
// keyboard focus read from the dialogs' thread. Each dialog is saved as a
// bitmap (the window's own pixels) into the folder given.
// Usage: dialogs_host.exe PLUGIN.wfx64 SHOT_DIR
//        (the user's settings hold the sessions "Dev" (user Admin, password
//        demo, access code 1234) and "Alice" (user alice, password wonder,
//        second-factor code 123456) of a running server; Dev's access code
//        times out after 2 seconds)
// Prints one "ok"/"FAIL" line per check; exit 0 when all passed.
#include <windows.h>
// (after windows.h, which it needs)
#include <richedit.h>

#include <algorithm>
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

// The form id of a control ("edtName"), empty for any other window.
std::wstring IdOf(HWND control) {
  wchar_t name[128] = {};
  const auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(::GetPropW(control, L"ArcavelControl")));
  if (atom != 0) ::GlobalGetAtomNameW(atom, name, 128);
  return name;
}

// The control with the keyboard focus on the dialogs' thread.
HWND FocusOf(HWND dialog) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

bool WaitFocus(HWND dialog, HWND want, int ms = 3000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (FocusOf(dialog) == want) return true;
    ::Sleep(50);
  }
  return false;
}

// Moves the pointer as a mouse does, to a point on the screen.
void PointAt(int x, int y) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = static_cast<LONG>((x * 65535LL) / (::GetSystemMetrics(SM_CXSCREEN) - 1));
  input.mi.dy = static_cast<LONG>((y * 65535LL) / (::GetSystemMetrics(SM_CYSCREEN) - 1));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  ::SendInput(1, &input, sizeof input);
  ::Sleep(400);
}

void PointAtControl(HWND control) {
  RECT r{};
  ::GetWindowRect(control, &r);
  PointAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The selected text of an edit or memo.
std::wstring Selected(HWND edit) {
  DWORD start = 0, end = 0;
  ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return Text(edit).substr(start, end - start);
}

RECT ScreenRect(HWND control) {
  RECT r{};
  ::GetWindowRect(control, &r);
  return r;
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
  auto getFile = reinterpret_cast<TGetFile>(::GetProcAddress(plugin, "FsGetFileW"));
  auto statusInfo = reinterpret_cast<TStatusInfo>(::GetProcAddress(plugin, "FsStatusInfoW"));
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
    HWND name = Control(d, L"edtName");
    Check("with the focus in its first field", WaitFocus(d, name));
    // The record id, labelled, small in the lower left corner.
    HWND idLabel = Control(d, L"labRecId"), id = Control(d, L"stRecId");
    Check("the record id is labelled", Text(idLabel) == L"Record Id:" && Text(id) == L"10");
    const RECT idAt = ScreenRect(id), labelAt = ScreenRect(idLabel),
               cancelAt = ScreenRect(Control(d, L"btnCancel"));
    RECT dialogAt{};
    ::GetWindowRect(d, &dialogAt);
    Check("in the lower left corner, on the buttons' line, after its label",
          labelAt.left - dialogAt.left < 30 && labelAt.right <= idAt.left && idAt.right < cancelAt.left &&
              idAt.top < cancelAt.bottom && idAt.bottom > cancelAt.top);
    // Pointing at a copy button selects its field, with the focus; leaving
    // gives both back.
    HWND login = Control(d, L"edtLogin");
    PointAtControl(Control(d, L"sbLoginCopy"));
    Check("pointing at a copy button focuses its field", WaitFocus(d, login));
    Check("and selects its text", Selected(login) == L"admin");
    PointAt(dialogAt.left + 20, dialogAt.top + 8);
    Check("leaving gives the focus back", WaitFocus(d, name));
    Check("and takes the selection away", Selected(login).empty());
    // The note's row buttons stand at its lines and select the line at their row.
    HWND note = Control(d, L"memNote");
    Type(d, L"memNote", L"line one\r\nline two\r\nline three\r\nline four\r\nline five");
    bool aligned = true;
    for (int row = 1; row <= 4; ++row) {
      const std::wstring button = L"sbNoteRow" + std::to_wstring(row) + L"Copy";
      const RECT b = ScreenRect(Control(d, button.c_str()));
      const LRESULT at = ::SendMessageW(
          note, EM_POSFROMCHAR, static_cast<WPARAM>(::SendMessageW(note, EM_LINEINDEX, row - 1, 0)), 0);
      const LRESULT next = ::SendMessageW(note, EM_POSFROMCHAR,
                                          static_cast<WPARAM>(::SendMessageW(note, EM_LINEINDEX, row, 0)), 0);
      POINT top{0, static_cast<SHORT>(HIWORD(at))}, bottom{0, static_cast<SHORT>(HIWORD(next))};
      ::ClientToScreen(note, &top);
      ::ClientToScreen(note, &bottom);
      const int middle = (top.y + bottom.y) / 2;
      if (middle < b.top || middle >= b.bottom) aligned = false;
      std::printf("     note line %d at %ld..%ld, its button at %ld..%ld\n", row, top.y, bottom.y, b.top,
                  b.bottom);
    }
    Check("the note's row buttons stand at its lines", aligned);
    PointAtControl(Control(d, L"sbNoteRow2Copy"));
    Check("pointing at row 2 focuses the note", WaitFocus(d, note));
    Check("and selects its second line", Selected(note) == L"line two");
    Shot(d, L"record-preview");
    PointAt(dialogAt.left + 20, dialogAt.top + 8);
    Check("leaving gives the focus back to the name", WaitFocus(d, name));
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
    ::Sleep(300);
    const HWND focused = FocusOf(d);
    std::printf("     the focus is on %ls\n", IdOf(focused).c_str());
    Check("the keyboard is back in the record dialog, on a control it can reach",
          focused != nullptr && ::IsChild(d, focused) && ::IsWindowVisible(focused) &&
              ::IsWindowEnabled(focused));
    Shot(d, L"record-revealed");
    Shot(d, L"record-revealed");
    Press(d, L"sbHidePswd");
    Check("Hide empties it", WaitText(password, L""));
    Press(d, L"btnCancel");
    Check("the record dialog closes", WaitGone(d));
  });

  // ---- The access code runs out while a record dialog is open: storing the
  // changes asks it again, saying why.
  wchar_t secret[MAX_PATH] = L"\\Dev\\Office (Admin)\\vpn.secretaccount";
  WithDriver<int>([&] { return execute(main, secret, properties); },
                  [&] {
                    HWND d = WaitDialog(L"Edit Secret Account");
                    Check("the secret account's dialog", d != nullptr);
                    if (d == nullptr) return;
                    ::Sleep(2500);  // the code asked before has run out
                    Press(d, L"sbShowSecureGroup");
                    if (HWND code = WaitDialog(L"Dev", 3000)) {
                      Type(code, L"edtArvAccessCode", L"1234");
                      Press(code, L"btnOK");
                      WaitGone(code);
                    }
                    Check("its secure part is revealed", WaitText(Control(d, L"edtLogin"), L"vpnuser"));
                    Type(d, L"edtDescription", L"Office VPN, checked");
                    ::Sleep(2500);
                    Press(d, L"btnOK");
                    HWND code = WaitDialog(L"Dev");
                    Check("storing the changes asks the access code again", code != nullptr);
                    if (code == nullptr) return;
                    Check("saying \"Update record\"", Text(Control(code, L"Info")) == L"Update record");
                    Type(code, L"edtArvAccessCode", L"1234");
                    Shot(code, L"access-code-update");
                    Press(code, L"btnOK");
                    Check("and the record dialog closes once stored", WaitGone(d));
                  });

  // ---- The session dialog for a new session (F7 in the sessions folder).
  CountEntries(findFirst, findNext, findClose, L"\\");
  wchar_t work[MAX_PATH] = L"\\Work";
  const BOOL added = WithDriver<BOOL>([&] { return mkdir(work); }, [&] {
    HWND d = WaitDialog(L"Configuration of a new Session");
    Check("F7 opens the session dialog", d != nullptr);
    if (d == nullptr) return;
    Check("OK is off without an address", !::IsWindowEnabled(Control(d, L"btnOK")));
    Check("Windows encrypts files: the switch is offered",
          ::IsWindowEnabled(Control(d, L"chbEncrypting")) != FALSE &&
              Text(Control(d, L"chbEncrypting")) == L"Encrypt files in the Temp folder of user's profile");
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
    // Kind and type as labelled groups of choices.
    HWND kind = Control(d, L"rgKindOfSafeBox"), type = Control(d, L"rgTypeOfSafeBox");
    Check("the kind and the type are framed groups with their captions",
          Text(kind) == L" Kind of Safe Box" && Text(type) == L" Type of Safe Box" &&
              (::GetWindowLongPtrW(kind, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX);
    HWND box = Control(d, L"rgKindOfSafeBox.0"), shared = Control(d, L"rgTypeOfSafeBox.1");
    HWND privately = Control(d, L"rgTypeOfSafeBox.0");
    Check("of radio buttons: a shared safe box at first",
          Text(box) == L"  &Safe Box" && ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED &&
              ::SendMessageW(shared, BM_GETCHECK, 0, 0) == BST_CHECKED &&
              (::GetWindowLongPtrW(box, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON);
    Press(d, L"rgTypeOfSafeBox.0");
    Check("a click picks another", ::SendMessageW(privately, BM_GETCHECK, 0, 0) == BST_CHECKED &&
                                       ::SendMessageW(shared, BM_GETCHECK, 0, 0) == BST_UNCHECKED);
    Shot(d, L"new-safe-box");
    // Shared again: the second session's user sees it below.
    Press(d, L"rgTypeOfSafeBox.1");
    Check("and back", ::SendMessageW(shared, BM_GETCHECK, 0, 0) == BST_CHECKED);
    Press(d, L"btOK");
    WaitGone(d);
  });
  Check("the box is created", created != FALSE);

  // ---- The report after a multi-file copy with a failure: the item bold,
  // its message italic, the dialog as wide as the longest line; Copy puts
  // the text on the clipboard.
  CountEntries(findFirst, findNext, findClose, L"\\Dev\\Office (Admin)");
  wchar_t folder[MAX_PATH] = L"\\Dev\\Office (Admin)\\";
  wchar_t contract[MAX_PATH] = L"\\Dev\\Office (Admin)\\contract.txt";
  wchar_t nowhere[MAX_PATH] = L"C:\\no such folder\\at all\\contract.txt";
  wchar_t here[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, here);
  std::wstring copied = std::wstring(here) + L"\\contract-copy.txt";
  WithDriver<int>(
      [&] {
        statusInfo(folder, 0, 3);  // a multi-file copy out starts
        getFile(contract, copied.data(), 1, nullptr);
        getFile(contract, nowhere, 0, nullptr);
        statusInfo(folder, 1, 3);  // and ends: the report
        return 0;
      },
      [&] {
        // The file's content needs the access code (it ran out).
        if (HWND code = WaitDialog(L"Dev", 3000)) {
          Type(code, L"edtArvAccessCode", L"1234");
          Press(code, L"btnOK");
          WaitGone(code);
        }
        HWND d = WaitDialog(L"Copy/Move Result");
        Check("a copy with a failure ends with the report", d != nullptr);
        if (d == nullptr) return;
        Shot(d, L"report");
        HWND memo = Control(d, L"memDetails");
        std::wstring text = Text(memo);
        const auto at = [&](const std::wstring& part) { return static_cast<LONG>(text.find(part)); };
        const auto effects = [&](LONG position) {
          CHARRANGE range{position, position + 1};
          ::SendMessageW(memo, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
          CHARFORMAT2W format{};
          format.cbSize = sizeof format;
          ::SendMessageW(memo, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
          return format.dwEffects & (CFE_BOLD | CFE_ITALIC);
        };
        // The rich edit counts a line end as one character.
        text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
        const LONG item = at(L"\\Office (Admin)\\contract.txt"), tag = at(L"[READ] ");
        Check("the details name the failed item", item >= 0 && tag > item);
        if (item >= 0 && tag > item) {
          Check("in bold", effects(item + 2) == CFE_BOLD);
          Check("its tag plain", effects(tag + 1) == 0);
          Check("its message in italics", effects(tag + 8) == CFE_ITALIC);
        }
        // Every line fits: its end is left of the memo's right edge.
        RECT client{};
        ::GetClientRect(memo, &client);
        LONG widest = 0;
        const LONG lines = static_cast<LONG>(::SendMessageW(memo, EM_GETLINECOUNT, 0, 0));
        for (LONG line = 0; line < lines; ++line) {
          const LONG start = static_cast<LONG>(::SendMessageW(memo, EM_LINEINDEX, line, 0));
          const LONG length = static_cast<LONG>(::SendMessageW(memo, EM_LINELENGTH, start, 0));
          POINTL end{};
          ::SendMessageW(memo, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&end), start + length);
          widest = std::max(widest, end.x);
        }
        std::printf("     the widest line ends at %ld of %ld pixels\n", widest, client.right);
        Check("the dialog is as wide as the longest line", widest > 0 && widest < client.right);
        Press(d, L"btnCopyToCpbd");
        std::wstring pasted;
        if (::OpenClipboard(nullptr)) {
          if (HANDLE clip = ::GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(clip))) {
              pasted = chars;
              ::GlobalUnlock(clip);
            }
          }
          ::CloseClipboard();
        }
        pasted.erase(std::remove(pasted.begin(), pasted.end(), L'\r'), pasted.end());
        Check("Copy puts the details on the clipboard", !pasted.empty() && pasted == text);
        // Any key pressed on its Ok button closes the report, Tab too (which
        // would otherwise move the focus on).
        HWND ok = Control(d, L"btnOK");
        ::PostMessageW(ok, WM_KEYDOWN, VK_TAB, 0);
        Check("Tab on its Ok button closes the report", WaitGone(d));
      });
  ::DeleteFileW(copied.c_str());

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
