/*
 * Shows a dialog form given as JSON as a Win32 popup with child controls, run in its own modal
 * message loop. ShowModal parses the form, activates the module's activation context, picks an
 * owner, and hands the form to a TDialogWindow. That object creates the controls, applies their
 * state, sizes them through LayoutForm and pumps messages. Each user action becomes a TDlgEvent
 * passed to the handler as JSON. The JSON reply is applied frame by frame, and a closing reply
 * ends the loop and becomes ShowModal's result. A mutex-guarded list of open windows lets CloseAll
 * abort every dialog from any thread, and edit text is overwritten before windows go.
 */
#include "renderers/win32/win32_dialog_renderer.h"

#include <windows.h>
// (after windows.h, which they need)
#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/text.h"
#include "dialogs/dialog_form.h"
#include "dialogs/dialog_layout.h"
#include "platform/win32/win32_module.h"
#include "platform/win32/win32_text.h"

namespace arcavel {

namespace {

using win32::W;

// Also used by ShowModal to recognise an active dialog of ours, which then becomes the owner of
// the next one.
constexpr wchar_t kWindowClass[] = L"ArcavelDialog";
// A window property holding a global atom made from the control's form id; Run removes each
// property and deletes its atom.
constexpr wchar_t kControlProperty[] = L"ArcavelControl";
// Posted by Run when the form asks to continue; once the loop runs, it becomes a Continue event.
constexpr UINT kContinueMessage = WM_APP + 1;
// Posted from another thread when the library goes away: the dialog closes
// as cancelled.
constexpr UINT kAbortMessage = WM_APP + 2;

// The dialogs open now (on whatever thread), so that the library's end can
// close them; once it has, no dialog opens any more.
std::mutex gOpenGuard;
// Guarded by gOpenGuard. Run adds its window after creating it and removes it before destroying
// it, and CloseAll posts kAbortMessage to each entry.
std::vector<HWND> gOpenWindows;
// Once CloseAll sets this it stays set; any later Run destroys its window at once and returns no
// result.
bool gAllClosed = false;
// Control i has command id kFirstId + i, which Command subtracts to find the index again. IDOK and
// IDCANCEL sit below this and are handled before it.
constexpr int kFirstId = 1000;
// The choices of radio group i: kFirstChoiceId + i * kChoicesPerGroup + k.
constexpr int kFirstChoiceId = 20000, kChoicesPerGroup = 16;

// The UTF-16 code units are reinterpreted as wchar_t, which is also 16 bits on Windows; nothing is
// converted.
std::wstring Wide(std::u16string_view s) { return std::wstring(reinterpret_cast<const wchar_t*>(s.data()), s.size()); }

// A memo's line ends as the edit control wants them.
TSecureText WithCrLf(std::u16string_view text) {
  TSecureText out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR is added only before an LF that lacks one: "a\nb" becomes "a\r\nb", while "a\r\nb" is
    // kept as it is.
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out.push_back(u'\r');
    out.push_back(text[i]);
  }
  return out;
}

TSecureText WindowText(HWND window) {
  const int n = ::GetWindowTextLengthW(window);
  // One extra slot holds the terminator that GetWindowTextW writes; the resize then drops it.
  TSecureText text(static_cast<std::size_t>(n) + 1, u'\0');
  ::GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()), n + 1);
  text.resize(static_cast<std::size_t>(std::max(0, n)));
  return text;
}

// Overwrites an edit's text in place before it goes (it may be a password).
void WipeWindowText(HWND window) {
  const int n = ::GetWindowTextLengthW(window);
  if (n <= 0) return;
  const std::wstring stars(static_cast<std::size_t>(n), L'*');
  ::SetWindowTextW(window, stars.c_str());
  ::SetWindowTextW(window, L"");
}

// Splits 0xRRGGBB into the bytes RGB wants, e.g. 0x123456 gives RGB(0x12, 0x34, 0x56).
COLORREF Rgb(std::uint32_t c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// An Image control has no color of its own; Handle picks its background here by the control's id,
// and unknown ids fall through to the last value.
std::uint32_t ImageColor(const std::string& id) {
  if (id == "img_green") return 0x32C832;
  if (id == "img_red") return 0xEB3B3B;
  if (id == "Img_yellow") return 0xF0C828;
  return 0xFFFFFF;
}

// The styled memo's control: the richest rich edit the system has (loaded
// once, kept for the process's life like any system DLL).
const wchar_t* RichEditClass() {
  // Runs once per process. The result is empty when neither library loads, which CreateControl
  // checks before it falls back to a plain edit.
  static const wchar_t* name = [] {
    if (::LoadLibraryW(L"Msftedit.dll") != nullptr) return L"RICHEDIT50W";
    if (::LoadLibraryW(L"Riched20.dll") != nullptr) return L"RichEdit20W";
    return L"";
  }();
  return name;
}

// A rich edit counts a line end as one character where the text has two.
LONG RichPosition(std::u16string_view text, std::int32_t at) {
  // Example: in "a\r\nb", position 3 (the "b") has one CR LF pair before it and becomes 2, where
  // the rich edit counts a, the line end, b.
  LONG pairs = 0;
  for (std::int32_t i = 1; i < at && i < static_cast<std::int32_t>(text.size()); ++i)
    if (text[static_cast<std::size_t>(i)] == u'\n' && text[static_cast<std::size_t>(i - 1)] == u'\r') ++pairs;
  return at - pairs;
}

// A caption's width as drawn: "&" marks the access key, "&&" is one "&".
std::wstring Drawn(std::u16string_view caption) {
  std::wstring out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // "&Save" draws as "Save" and "A&&B" as "A&B"; a lone "&" at the end is kept.
    if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
    out.push_back(static_cast<wchar_t>(caption[i]));
  }
  return out;
}

// Every font one dialog uses, deleted with the dialog. Negative heights ask CreateFontW for a
// character height in pixels. A font whose creation failed stays null and is skipped on deletion.
struct TFonts {
  HFONT Normal = nullptr, Bold = nullptr, Italic = nullptr, Digit = nullptr, Small = nullptr;
  HFONT Mono = nullptr, MonoBold = nullptr, MonoItalic = nullptr;  // the report's details
  TFonts() {
    const auto make = [](int height, int weight, bool italic, const wchar_t* face) {
      return ::CreateFontW(height, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
    };
    Normal = make(-12, FW_NORMAL, false, L"Segoe UI");
    Bold = make(-12, FW_BOLD, false, L"Segoe UI");
    Italic = make(-12, FW_NORMAL, true, L"Segoe UI");
    Digit = make(-27, FW_SEMIBOLD, false, L"Segoe UI Semibold");
    Small = make(-10, FW_NORMAL, false, L"Segoe UI");
    Mono = make(-12, FW_NORMAL, false, L"Lucida Console");
    MonoBold = make(-12, FW_BOLD, false, L"Lucida Console");
    MonoItalic = make(-12, FW_NORMAL, true, L"Lucida Console");
  }
  ~TFonts() {
    for (HFONT f : {Normal, Bold, Italic, Digit, Small, Mono, MonoBold, MonoItalic})
      if (f != nullptr) ::DeleteObject(f);
  }
};

// One dialog on screen, for one ShowModal.
class TDialogWindow {
 public:
  // The handler is kept by reference, so it must outlive the window; ShowModal ensures this by
  // keeping the window inside its own call.
  TDialogWindow(TDlgForm form, const TDialogEventHandler& onEvent, HWND owner)
      : FForm(std::move(form)), FOnEvent(onEvent), FOwner(owner) {}
  ~TDialogWindow() {
    // Only the brushes made by Brush are deleted here; the fonts go with FFonts.
    for (HBRUSH b : FBrushes) ::DeleteObject(b);
  }

  std::optional<TSecureString> Run();

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK DigitProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self);
  static LRESULT CALLBACK CopyButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR self);
  static LRESULT CALLBACK KeyEventsProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR self);

 private:
  // Pairs the control's last applied state with the windows that show it.
  struct TControl {
    TDlgControl State;
    HWND Window = nullptr;
    HWND OwnLabel = nullptr;
    std::vector<HWND> Choices;  // a radio group's buttons
    bool Rich = false;          // a styled memo (a rich edit)
    bool Hovered = false;       // the pointer is on this copy button
  };

  void Create();
  void CreateControl(std::size_t index);
  void Apply(TControl& c, const TDlgControl& state, bool first);
  void ApplyRich(TControl& c);
  void Layout();
  TDlgMetrics Metrics(HDC dc);
  void Focus(const std::string& id);
  // A copy button's preview: the field (or the memo's line) it copies
  // selected, with the focus; then both given back.
  void Preview(TControl& button, bool entered);
  // The focus left on a control that is hidden or off now moves on to the
  // next one the keyboard can reach.
  void KeepFocusReachable(HWND focused);
  TControl* Find(const std::string& id);
  TControl* ByWindow(HWND window);
  void Send(TDlgEvent event);
  void ApplyReply(const TDlgReply& reply);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Command(int id, int code);
  HBRUSH Brush(std::uint32_t color);

  // The form as parsed. Layout takes its form-wide settings from it, and Run takes its initial
  // focus and Continue flag.
  TDlgForm FForm;
  const TDialogEventHandler& FOnEvent;
  HWND FOwner;
  HWND FWindow = nullptr;
  HWND FTips = nullptr;
  TFonts FFonts;
  std::vector<TControl> FControls;
  std::vector<HBRUSH> FBrushes;
  std::vector<std::pair<std::uint32_t, HBRUSH>> FBrushOf;
  // Set by Send from a closing reply. It ends Run's loop, blocks further events, and its JSON is
  // what Run returns.
  std::optional<TSecureString> FClosing;
  HWND FActived = nullptr;    // had the focus before a copy button's preview
  HWND FLastFocus = nullptr;  // had the focus when another window took over
  int FWidth = 0;             // the dialog grows to its memo's lines, never back
  // True while Apply or the wipe in Run sets control values, so that Command ignores the
  // notifications this raises.
  bool FApplying = false;
  // True while Send waits on the handler. Events re-entered from a message box or another nested
  // loop are dropped meanwhile.
  bool FBusy = false;
  // Set just before the window is destroyed, so that WindowProc sends every later message to
  // DefWindowProcW.
  bool FEnded = false;
  // Set by kAbortMessage. It ends the loop, and Run then returns no result even if a close was
  // also pending.
  bool FAborted = false;
};

// A linear search by form id, where the first match wins; callers skip a null result.
TDialogWindow::TControl* TDialogWindow::Find(const std::string& id) {
  for (auto& c : FControls)
    if (c.State.Id == id) return &c;
  return nullptr;
}

TDialogWindow::TControl* TDialogWindow::ByWindow(HWND window) {
  for (auto& c : FControls)
    if (c.Window == window) return &c;
  return nullptr;
}

// One brush per color, kept until the window goes, so that WM_CTLCOLOR* messages during each paint
// reuse it rather than making a new one.
HBRUSH TDialogWindow::Brush(std::uint32_t color) {
  for (auto& [c, b] : FBrushOf)
    if (c == color) return b;
  HBRUSH b = ::CreateSolidBrush(Rgb(color));
  FBrushes.push_back(b);
  FBrushOf.emplace_back(color, b);
  return b;
}

// Picks the window class and style by kind. The command id is kFirstId + index, so index must be
// the control's position in FControls.
void TDialogWindow::CreateControl(std::size_t index) {
  TControl& c = FControls[index];
  const TDlgControl& s = c.State;
  const wchar_t* cls = L"STATIC";
  // Every control starts a group of its own but a radio group's choices.
  DWORD style = WS_CHILD | WS_GROUP;
  DWORD ex = 0;
  switch (s.Kind) {
    case TDlgKind::Label:
      // "&" marks the access key that focuses the field after the caption.
      style |= SS_LEFT | SS_CENTERIMAGE;
      break;
    case TDlgKind::Info:
      // A message: "&" is shown as it is.
      style |= SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;
      break;
    case TDlgKind::Image:
      style |= SS_NOTIFY;
      break;
    case TDlgKind::Static:
      cls = L"EDIT";
      style |= ES_READONLY | ES_AUTOHSCROLL;
      if (!s.Footer) style |= WS_BORDER;  // small text in the corner, no frame
      break;
    case TDlgKind::Edit:
      cls = L"EDIT";
      style |= WS_TABSTOP | ES_AUTOHSCROLL | WS_BORDER;
      if (s.Digits) style |= ES_NUMBER;
      if (s.MaxLength == 1) style |= ES_CENTER;
      ex = WS_EX_CLIENTEDGE;
      break;
    case TDlgKind::Memo:
      cls = L"EDIT";
      style |= WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL | WS_BORDER;
      ex = WS_EX_CLIENTEDGE;
      // A memo becomes a rich edit only when it must fit its content or has styled runs, and a
      // rich edit class loaded; otherwise it stays a plain EDIT and Rich remains false.
      if ((s.Fit || !s.Runs.empty()) && *RichEditClass() != 0) {
        cls = RichEditClass();
        // The style is replaced rather than added to. This drops ES_WANTRETURN and WS_BORDER and
        // adds ES_READONLY, so a rich memo is never typed into.
        style = WS_CHILD | WS_GROUP | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL;
        c.Rich = true;
      }
      break;
    case TDlgKind::Button:
      cls = L"BUTTON";
      style |= WS_TABSTOP | (s.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      break;
    case TDlgKind::Check:
      cls = L"BUTTON";
      style |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case TDlgKind::Combo:
      cls = L"COMBOBOX";
      style |= WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL;
      break;
    case TDlgKind::Progress:
      cls = PROGRESS_CLASSW;
      break;
    case TDlgKind::List:
      cls = L"LISTBOX";
      style |= WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT;
      break;
    case TDlgKind::Radio:
      // The frame with its caption; the choices are its siblings within it.
      cls = L"BUTTON";
      style |= BS_GROUPBOX;
      break;
  }
  // Created hidden (no WS_VISIBLE) at a placeholder size; Layout moves it and shows it.
  c.Window = ::CreateWindowExW(ex, cls, L"", style, 0, 0, 10, 10, FWindow,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstId + index)), win32::ThisModule(),
                               nullptr);
  // A failed control keeps a null window; Create then skips Apply for it.
  if (c.Window == nullptr) return;
  // The form id, for tests that drive the dialog.
  ::SetPropW(c.Window, kControlProperty,
             reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(::GlobalAddAtomW(Wide(Utf8ToUtf16(s.Id)).c_str()))));
  HFONT font = FFonts.Normal;
  if (s.Bold) font = FFonts.Bold;
  if (s.Kind == TDlgKind::Info) font = FFonts.Italic;
  if (s.Kind == TDlgKind::Edit && s.MaxLength == 1) font = FFonts.Digit;
  if (s.PreviewLine > 0 || s.Footer) font = FFonts.Small;
  // Later checks override earlier ones. For example, a bold one-digit edit gets Digit, and a rich
  // memo always gets Mono.
  if (c.Rich) font = FFonts.Mono;
  ::SendMessageW(c.Window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (c.Rich) ::SendMessageW(c.Window, EM_SETTARGETDEVICE, 0, 1);  // no word wrap: lines as long as they are
  // Subclass ids 1, 2 and 3 are distinct, so one control can carry several of these procedures at
  // once.
  if (s.Kind == TDlgKind::Button && !s.Preview.empty())
    ::SetWindowSubclass(c.Window, &TDialogWindow::CopyButtonProc, 2, reinterpret_cast<DWORD_PTR>(this));
  if (s.KeyEvents)
    ::SetWindowSubclass(c.Window, &TDialogWindow::KeyEventsProc, 3, reinterpret_cast<DWORD_PTR>(this));
  if (s.Kind == TDlgKind::Radio) {
    // At most kChoicesPerGroup choices are made, because a seventeenth would take the first id of
    // the next group.
    for (std::size_t k = 0; k < s.Items.size() && k < static_cast<std::size_t>(kChoicesPerGroup); ++k) {
      // Only the first choice starts a group and takes a tab stop, so Tab reaches the group once
      // and the arrow keys move between its choices.
      const DWORD choiceStyle = WS_CHILD | BS_AUTORADIOBUTTON | (k == 0 ? WS_GROUP | WS_TABSTOP : 0);
      // Example: control index 3 with choice 2 gets 20000 + 3 * 16 + 2 = 20050.
      const int choiceId = kFirstChoiceId + static_cast<int>(index) * kChoicesPerGroup + static_cast<int>(k);
      HWND choice = ::CreateWindowExW(0, L"BUTTON", L"", choiceStyle, 0, 0, 10, 10, FWindow,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(choiceId)),
                                      win32::ThisModule(), nullptr);
      if (choice == nullptr) continue;
      // "rgKindOfSafeBox.1": the group's id and the choice's number.
      ::SetPropW(choice, kControlProperty,
                 reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(
                     ::GlobalAddAtomW(Wide(Utf8ToUtf16(s.Id + "." + std::to_string(k))).c_str()))));
      ::SendMessageW(choice, WM_SETFONT, reinterpret_cast<WPARAM>(FFonts.Normal), FALSE);
      c.Choices.push_back(choice);
    }
  }
  if (s.Kind == TDlgKind::Edit && s.MaxLength == 1)
    ::SetWindowSubclass(c.Window, &TDialogWindow::DigitProc, 1, reinterpret_cast<DWORD_PTR>(this));
  // An edit that has a label gets its own static beside it, which Layout places from
  // layout.OwnLabels.
  if (s.Kind == TDlgKind::Edit && !s.Label.empty()) {
    c.OwnLabel = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_CENTERIMAGE, 0, 0, 10, 10, FWindow,
                                   nullptr, win32::ThisModule(), nullptr);
    ::SendMessageW(c.OwnLabel, WM_SETFONT, reinterpret_cast<WPARAM>(FFonts.Normal), FALSE);
  }
  if (!s.Hint.empty() && FTips != nullptr) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId the control's window, and TTF_SUBCLASS lets the tooltip watch that
    // window's mouse messages itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = FWindow;
    tool.uId = reinterpret_cast<UINT_PTR>(c.Window);
    std::wstring hint = Wide(s.Hint);
    tool.lpszText = hint.data();
    ::SendMessageW(FTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// Compares the new state with the stored one before overwriting it, so unchanged text and items
// are not set again; first forces everything.
void TDialogWindow::Apply(TControl& c, const TDlgControl& s, bool first) {
  // Setting text, checks or selections raises EN_CHANGE, BN_CLICKED and similar notifications;
  // this flag makes Command ignore them rather than report them as the user's.
  FApplying = true;
  const bool textChanged = first || c.State.Text != s.Text || c.State.Label != s.Label;
  const bool itemsChanged = first || c.State.Items != s.Items;
  c.State = s;
  HWND w = c.Window;
  switch (s.Kind) {
    case TDlgKind::Label:
    case TDlgKind::Button:
    case TDlgKind::Check:
      if (textChanged) ::SetWindowTextW(w, Wide(s.Label).c_str());
      if (s.Kind == TDlgKind::Check) ::SendMessageW(w, BM_SETCHECK, s.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case TDlgKind::Info:
    case TDlgKind::Static:
      if (textChanged) ::SetWindowTextW(w, Wide(View(s.Text)).c_str());
      break;
    case TDlgKind::Edit:
    case TDlgKind::Memo: {
      if (c.Rich) {
        if (textChanged) ApplyRich(c);
        break;
      }
      if (textChanged) {
        // A revealed secret passes through here: only wiping copies.
        const TSecureText now = WindowText(w);
        // A memo's text is converted to CR LF; want is a copy, and it is wiped below.
        TSecureText want = s.Kind == TDlgKind::Memo ? WithCrLf(View(s.Text)) : s.Text;
        // Set only when the text differs, so a reply that echoes what the user just typed leaves
        // the caret and the text alone.
        if (View(now) != View(want)) {
          WipeWindowText(w);
          ::SetWindowTextW(w, reinterpret_cast<const wchar_t*>(want.c_str()));
        }
        WipeString(want);
      }
      ::SendMessageW(w, EM_SETREADONLY, s.ReadOnly ? TRUE : FALSE, 0);
      if (s.Kind == TDlgKind::Edit) {
        ::SendMessageW(w, EM_SETPASSWORDCHAR, s.Masked ? static_cast<WPARAM>(L'\x25CF') : 0, 0);
        // A MaxLength of 0 or less leaves the edit's current limit as it is.
        if (s.MaxLength > 0) ::SendMessageW(w, EM_SETLIMITTEXT, static_cast<WPARAM>(s.MaxLength), 0);
        if (!s.TextHint.empty()) ::SendMessageW(w, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(Wide(s.TextHint).c_str()));
      }
      if (c.OwnLabel != nullptr) ::SetWindowTextW(c.OwnLabel, Wide(s.Label).c_str());
      ::InvalidateRect(w, nullptr, TRUE);
      break;
    }
    case TDlgKind::Combo:
      if (itemsChanged) {
        ::SendMessageW(w, CB_RESETCONTENT, 0, 0);
        for (const auto& item : s.Items) ::SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
      }
      ::SendMessageW(w, CB_SETCURSEL, static_cast<WPARAM>(s.Selected), 0);
      break;
    case TDlgKind::Progress:
      ::SendMessageW(w, PBM_SETRANGE32, 0, s.Max > 0 ? s.Max : 1);
      ::SendMessageW(w, PBM_SETPOS, static_cast<WPARAM>(s.Position), 0);
      break;
    case TDlgKind::List:
      if (itemsChanged) {
        ::SendMessageW(w, LB_RESETCONTENT, 0, 0);
        for (const auto& item : s.Items) ::SendMessageW(w, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
      }
      break;
    case TDlgKind::Image:
      ::InvalidateRect(w, nullptr, TRUE);
      break;
    case TDlgKind::Radio:
      if (textChanged) ::SetWindowTextW(w, Wide(s.Label).c_str());
      for (std::size_t k = 0; k < c.Choices.size(); ++k) {
        // Items beyond the choice buttons made at creation are not shown; the number of buttons is
        // fixed then.
        if (itemsChanged && k < s.Items.size()) ::SetWindowTextW(c.Choices[k], Wide(s.Items[k]).c_str());
        ::SendMessageW(c.Choices[k], BM_SETCHECK,
                       static_cast<int>(k) == s.Selected ? BST_CHECKED : BST_UNCHECKED, 0);
        ::EnableWindow(c.Choices[k], s.Enabled ? TRUE : FALSE);
      }
      break;
  }
  ::EnableWindow(w, s.Enabled ? TRUE : FALSE);
  FApplying = false;
}

// Sets the plain text, clears bold and italic over the whole text, then styles each run. Run
// offsets count CR LF as two characters, so RichPosition converts them to the rich edit's
// positions.
void TDialogWindow::ApplyRich(TControl& c) {
  const std::u16string_view text = View(c.State.Text);
  HWND w = c.Window;
  ::SetWindowTextW(w, Wide(text).c_str());
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  // Both effects are in the mask while dwEffects is still zero, so the first EM_SETCHARFORMAT
  // clears them everywhere.
  format.dwMask = CFM_BOLD | CFM_ITALIC;
  CHARRANGE all{0, -1};
  ::SendMessageW(w, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
  ::SendMessageW(w, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  for (const TDlgRun& run : c.State.Runs) {
    CHARRANGE range{RichPosition(text, run.Start), RichPosition(text, run.Start + run.Length)};
    ::SendMessageW(w, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    format.dwEffects =
        ((run.Style & dsBold) != 0 ? CFE_BOLD : 0) | ((run.Style & dsItalic) != 0 ? CFE_ITALIC : 0);
    ::SendMessageW(w, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  // The caret at the start.
  CHARRANGE start{0, 0};
  ::SendMessageW(w, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
}

TDlgMetrics TDialogWindow::Metrics(HDC dc) {
  TDlgMetrics m;
  // Measured in whatever font is selected into dc; Layout selects FFonts.Normal before calling
  // this.
  m.TextWidth = [dc](const std::u16string& text) {
    const std::wstring t = Drawn(text);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &size);
    return static_cast<int>(size.cx);
  };
  // A memo draws its lines one font height apart from the top of its
  // formatting rectangle, inside its frame.
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  m.MemoLineHeight = tm.tmHeight;
  for (const auto& c : FControls) {
    if (c.State.Kind != TDlgKind::Memo || c.Rich) continue;
    RECT frame{}, text{};
    POINT client{0, 0};
    ::GetWindowRect(c.Window, &frame);
    ::ClientToScreen(c.Window, &client);
    ::SendMessageW(c.Window, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
    // Taken from the first plain memo: how far its client area starts below its window's top, plus
    // the top of its formatting rectangle. Create gives memos a usual size first so that this can
    // be read.
    m.MemoTextTop = static_cast<int>(client.y - frame.top + text.top);
    break;
  }
  // A styled memo's longest line in its own fonts; tabs every eight
  // characters as the rich edit sets them.
  m.ContentWidth = [this, dc](const TDlgControl& c) {
    const std::u16string_view text = View(c.Text);
    // Each character takes its run's style. Where runs overlap, the later one wins, and offsets
    // outside the text are clipped.
    std::vector<std::uint8_t> style(text.size(), dsNormal);
    for (const auto& run : c.Runs)
      for (std::int32_t i = std::max(0, run.Start);
           i < run.Start + run.Length && i < static_cast<std::int32_t>(text.size()); ++i)
        style[static_cast<std::size_t>(i)] = run.Style;
    HFONT bold = FFonts.MonoBold, italic = FFonts.MonoItalic;
    HGDIOBJ old = ::SelectObject(dc, FFonts.Mono);
    SIZE cell{};
    ::GetTextExtentPoint32W(dc, L"M", 1, &cell);
    // Example: if "M" is 7 pixels wide, a tab is 56; a tab at x = 60 moves x to 112.
    const int tab = 8 * std::max<int>(1, cell.cx);
    int widest = 0, x = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t ch = text[i];
      // The CR of a CR LF is skipped, and the LF starts the next line at x = 0.
      if (ch == u'\r') continue;
      if (ch == u'\n') {
        x = 0;
        continue;
      }
      if (ch == u'\t') {
        x = (x / tab + 1) * tab;
      } else {
        ::SelectObject(dc, (style[i] & dsBold) != 0     ? bold
                           : (style[i] & dsItalic) != 0 ? italic
                                                        : FFonts.Mono);
        const wchar_t one = static_cast<wchar_t>(ch);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, &one, 1, &size);
        x += size.cx;
      }
      widest = std::max(widest, x);
    }
    ::SelectObject(dc, old);
    // The lines, the text's margins and the scroll bar.
    return widest + 8 + ::GetSystemMetrics(SM_CXVSCROLL);
  };
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The widest the dialog may be: the work area's width less 40 pixels.
  m.MaxWidth = static_cast<int>(work.right - work.left) - 40;
  return m;
}

// Rebuilds the form from the current control states, runs LayoutForm, places and shows or hides
// every window, then resizes the dialog so that its client area matches the layout.
void TDialogWindow::Layout() {
  HDC dc = ::GetDC(FWindow);
  HGDIOBJ old = ::SelectObject(dc, FFonts.Normal);
  TDlgForm now = FForm;
  now.Controls.clear();
  for (const auto& c : FControls) now.Controls.push_back(c.State);
  // The width never shrinks. For example, after a layout 500 wide, content that needs only 420
  // still gets 500.
  now.MinWidth = std::max(now.MinWidth, FWidth);
  const TDlgLayout layout = LayoutForm(now, Metrics(dc));
  FWidth = layout.Width;
  TEXTMETRICW small{};
  ::SelectObject(dc, FFonts.Small);
  ::GetTextMetricsW(dc, &small);
  // The small font's height plus 2, used as a footer value's height.
  const int smallHeight = small.tmHeight + 2;
  ::SelectObject(dc, old);
  ::ReleaseDC(FWindow, dc);
  for (std::size_t i = 0; i < FControls.size(); ++i) {
    TControl& c = FControls[i];
    const TDlgRect& r = layout.Rects[i];
    // A drop-down list needs the room of its open list as its height; a
    // footer's value (an edit, which draws at its top) is centred on its line.
    int y = r.Y, h = c.State.Kind == TDlgKind::Combo ? r.H + 200 : r.H;
    if (c.State.Footer && c.State.Kind == TDlgKind::Static) {
      // Example: with a row 24 high and a small height of 16, the footer value moves down 4 pixels
      // and is 16 high.
      y += (r.H - smallHeight) / 2;
      h = smallHeight;
    }
    // Moved without repainting, since the whole dialog is invalidated at the end; controls that
    // are not placed keep their old rectangle and are hidden.
    if (r.Placed) ::MoveWindow(c.Window, r.X, y, r.W, h, FALSE);
    ::ShowWindow(c.Window, r.Placed ? SW_SHOWNA : SW_HIDE);
    for (std::size_t k = 0; k < c.Choices.size(); ++k) {
      const TDlgRect choice = RadioItemRect(r, static_cast<int>(k));
      if (r.Placed) ::MoveWindow(c.Choices[k], choice.X, choice.Y, choice.W, choice.H, FALSE);
      ::ShowWindow(c.Choices[k], r.Placed ? SW_SHOWNA : SW_HIDE);
    }
    if (c.OwnLabel != nullptr) {
      const TDlgRect& l = layout.OwnLabels[i];
      if (l.Placed) ::MoveWindow(c.OwnLabel, l.X, l.Y, l.W, l.H, FALSE);
      ::ShowWindow(c.OwnLabel, l.Placed ? SW_SHOWNA : SW_HIDE);
    }
  }
  // Converts the layout's client size into a window size by the frame of the dialog's own styles.
  RECT frame{0, 0, layout.Width, layout.Height};
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(FWindow, GWL_STYLE));
  const DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(FWindow, GWL_EXSTYLE));
  ::AdjustWindowRectEx(&frame, style, FALSE, ex);
  ::SetWindowPos(FWindow, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(FWindow, nullptr, TRUE);
}

void TDialogWindow::Focus(const std::string& id) {
  // Only a visible, enabled control takes the focus; an edit also gets all its text selected.
  if (TControl* c = Find(id); c != nullptr && ::IsWindowVisible(c->Window) && ::IsWindowEnabled(c->Window)) {
    ::SetFocus(c->Window);
    if (c->State.Kind == TDlgKind::Edit) ::SendMessageW(c->Window, EM_SETSEL, 0, -1);
  }
}

void TDialogWindow::Preview(TControl& button, bool entered) {
  TControl* target = Find(button.State.Preview);
  if (target == nullptr || (target->State.Kind != TDlgKind::Edit && target->State.Kind != TDlgKind::Memo))
    return;
  HWND field = target->Window;
  if (entered) {
    // Does nothing while an event is being handled or the dialog is closing, or when the field is
    // hidden or the button is disabled.
    if (FBusy || FClosing || !::IsWindowVisible(field) || !::IsWindowEnabled(button.Window)) return;
    HWND focused = ::GetFocus();
    // The earlier focus is remembered only if it was inside this dialog, so leaving the button
    // never moves the focus into another window.
    FActived = focused != nullptr && ::IsChild(FWindow, focused) ? focused : nullptr;
    ::SetFocus(field);
    if (button.State.PreviewLine <= 0) {
      ::SendMessageW(field, EM_SETSEL, 0, -1);
      return;
    }
    // The line at the button's row counted from the first line shown.
    const LRESULT line = ::SendMessageW(field, EM_GETFIRSTVISIBLELINE, 0, 0) + button.State.PreviewLine - 1;
    // The button sits beyond the memo's last line, so nothing is selected.
    if (line >= ::SendMessageW(field, EM_GETLINECOUNT, 0, 0)) {
      ::SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(-1), 0);
      return;
    }
    const LRESULT start = ::SendMessageW(field, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    // EM_LINELENGTH takes a character index, not a line number, which is why start is passed.
    const LRESULT length = ::SendMessageW(field, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
    ::SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(start), start + length);
    return;
  }
  ::SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  if (FActived != nullptr && FActived != field && ::IsWindowVisible(FActived) && ::IsWindowEnabled(FActived))
    ::SetFocus(FActived);
  FActived = nullptr;
  ::SendMessageW(field, EM_HIDEBALLOONTIP, 0, 0);
}

// Given the control that had the focus before a change. It only acts when that control still has
// the focus but can no longer take it, or the focus fell to the dialog or to nothing.
void TDialogWindow::KeepFocusReachable(HWND focused) {
  if (focused == nullptr || !::IsChild(FWindow, focused)) return;
  // Hiding the focused control hands the focus to the dialog itself.
  const HWND now = ::GetFocus();
  if (now != focused && now != FWindow && now != nullptr) return;
  if (now == focused && ::IsWindowVisible(focused) && ::IsWindowEnabled(focused)) return;
  // The next control in the tab order after it (a hide button after its
  // show button), else the dialog's first.
  HWND next = nullptr;
  // Takes the first later sibling that has a tab stop and is visible and enabled. Failing that, it
  // takes the dialog's first tab item, and failing that, the dialog itself.
  for (HWND w = ::GetWindow(focused, GW_HWNDNEXT); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT))
    if ((::GetWindowLongPtrW(w, GWL_STYLE) & WS_TABSTOP) != 0 && ::IsWindowVisible(w) &&
        ::IsWindowEnabled(w)) {
      next = w;
      break;
    }
  if (next == nullptr) next = ::GetNextDlgTabItem(FWindow, nullptr, FALSE);
  ::SetFocus(next != nullptr ? next : FWindow);
}

// Must run before anything else. It registers the class and creates the popup with this as its
// create parameter, and WindowProc stores that parameter at WM_NCCREATE. It then makes the tooltip
// and the controls, applies their states, lays them out and centres the dialog.
void TDialogWindow::Create() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &TDialogWindow::WindowProc;
  windowClass.hInstance = win32::ThisModule();
  windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);  // fails harmlessly when already registered
  FWindow = ::CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_TOPMOST, kWindowClass,
                              Wide(FForm.Caption).c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                              CW_USEDEFAULT, 400, 300, FOwner, nullptr, win32::ThisModule(), this);
  // Run returns no result when the dialog window could not be made.
  if (FWindow == nullptr) return;
  FTips = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FWindow, nullptr, win32::ThisModule(), nullptr);
  FControls.reserve(FForm.Controls.size());
  // FControls follows the form's order, since a control's index becomes its command id.
  for (const auto& c : FForm.Controls) FControls.push_back(TControl{c, nullptr, nullptr, {}, false, false});
  for (std::size_t i = 0; i < FControls.size(); ++i) CreateControl(i);
  for (auto& c : FControls)
    if (c.Window != nullptr) Apply(c, c.State, true);
  // A memo of a usual size, so that where it draws its lines can be read.
  for (auto& c : FControls)
    if (c.State.Kind == TDlgKind::Memo && c.Window != nullptr) ::MoveWindow(c.Window, 0, 0, 300, 120, FALSE);
  Layout();
  // Centred on the owner (or the screen).
  RECT own{}, mine{};
  // With no owner, or when its rectangle cannot be read, the dialog is centred on the primary
  // screen.
  if (FOwner == nullptr || !::GetWindowRect(FOwner, &own)) {
    own = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  ::GetWindowRect(FWindow, &mine);
  // Example: an owner 1000 pixels wide starting at 0, with a dialog 400 wide, puts the dialog's
  // left edge at 300.
  const int w = mine.right - mine.left, h = mine.bottom - mine.top;
  ::SetWindowPos(FWindow, nullptr, own.left + (own.right - own.left - w) / 2, own.top + (own.bottom - own.top - h) / 2, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Passes one event to the handler and applies the reply. While replies ask to continue, it sends
// Continue events in the same loop. A reply that does not parse, a close, or a reply without
// Continue ends the loop.
void TDialogWindow::Send(TDlgEvent event) {
  // Drops events that arrive while another Send is running, for example from a message box's loop,
  // or once the dialog is closing.
  if (FBusy || FClosing) return;
  FBusy = true;
  bool continued = false;
  for (;;) {
    TSecureString answer = FOnEvent(View(EventToJson(event)));
    const std::optional<TDlgReply> reply = ReplyFromJson(View(answer));
    if (!reply) break;
    ApplyReply(*reply);
    if (reply->Close) {
      // The reply is kept whole, because Run returns it as the dialog's result.
      FClosing = std::move(answer);
      break;
    }
    if (!reply->Continue) break;
    // A Continue event carries only its type.
    event = TDlgEvent();
    event.Type = TDlgEventType::Continue;
    continued = true;
  }
  // What was typed or clicked while a check ran counts for nothing.
  if (continued) {
    MSG drop;
    // Removes every key message and then every mouse message waiting in this thread's queue.
    while (::PeekMessageW(&drop, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (::PeekMessageW(&drop, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
  }
  FBusy = false;
}

// Applies the frames in order. A frame whose controls change visibility is laid out again, and a
// delayed frame is painted and held. Afterwards the focus is kept reachable, then come the beeps,
// a message box and a balloon tip, each if the reply asks for it.
void TDialogWindow::ApplyReply(const TDlgReply& reply) {
  const HWND focused = ::GetFocus();
  for (const auto& frame : reply.Frames) {
    bool layout = false;
    for (const auto& state : frame.Controls)
      if (TControl* c = Find(state.Id)) {
        // Only a change of visibility causes a new layout; changes of text or state alone do not.
        layout = layout || c->State.Visible != state.Visible;
        Apply(*c, state, false);
      }
    if (layout) Layout();
    if (!frame.Focus.empty()) Focus(frame.Focus);
    // The delay sleeps on the dialog's thread, so no messages are handled until it ends.
    if (frame.DelayMs > 0) {
      // Shown for a moment; the user's input waits meanwhile.
      ::RedrawWindow(FWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      ::Sleep(static_cast<DWORD>(frame.DelayMs));
    }
  }
  KeepFocusReachable(focused);
  // At most 10 beeps, 150 ms apart.
  for (std::int32_t i = 0; i < reply.Beep && i < 10; ++i) {
    if (i > 0) ::Sleep(150);
    ::MessageBeep(MB_OK);
  }
  if (reply.Message) {
    UINT icon = MB_ICONINFORMATION;
    if (reply.Message->Type == TDlgMessageType::Warning) icon = MB_ICONWARNING;
    if (reply.Message->Type == TDlgMessageType::Error) icon = MB_ICONERROR;
    ::MessageBoxW(FWindow, Wide(reply.Message->Text).c_str(), Wide(reply.Message->Caption).c_str(), MB_OK | icon);
  }
  if (!reply.Balloon.empty()) {
    // The balloon is sent as EM_SHOWBALLOONTIP, an edit message, and is never shown on a button.
    if (TControl* c = Find(reply.BalloonAt); c != nullptr && c->State.Kind != TDlgKind::Button) {
      std::wstring text = Wide(reply.Balloon);
      EDITBALLOONTIP tip{};
      tip.cbStruct = sizeof tip;
      tip.pszTitle = L"";
      tip.pszText = text.c_str();
      tip.ttiIcon = TTI_INFO;
      ::SendMessageW(c->Window, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip));
    }
  }
}

// Turns WM_COMMAND into form events, by the command id: first IDOK and IDCANCEL, then radio
// choices, then the controls' own ids.
void TDialogWindow::Command(int id, int code) {
  // Notifications raised by Apply or by the wipe are not the user's, so they are dropped.
  if (FApplying) return;
  // Enter and Esc as a dialog knows them.
  if (id == IDOK || id == IDCANCEL) {
    // The first visible, enabled default button (for Enter) or cancel button (for Esc) is pressed
    // as if clicked. With none, Esc sends Close and Enter does nothing.
    for (auto& c : FControls) {
      const bool wanted = id == IDOK ? c.State.Default : c.State.Cancel;
      if (c.State.Kind == TDlgKind::Button && wanted && c.State.Visible && c.State.Enabled) {
        TDlgEvent e;
        e.Type = TDlgEventType::Press;
        e.Id = c.State.Id;
        Send(std::move(e));
        return;
      }
    }
    if (id == IDCANCEL) {
      TDlgEvent e;
      e.Type = TDlgEventType::Close;
      Send(std::move(e));
    }
    return;
  }
  // A choice id is decoded back into its group and choice: 20050 gives group 3, choice 2.
  if (id >= kFirstChoiceId) {
    // A choice of a radio group.
    const int group = (id - kFirstChoiceId) / kChoicesPerGroup,
              choice = (id - kFirstChoiceId) % kChoicesPerGroup;
    if (group >= static_cast<int>(FControls.size()) || code != BN_CLICKED) return;
    TControl& c = FControls[static_cast<std::size_t>(group)];
    TDlgEvent e;
    e.Type = TDlgEventType::Change;
    e.Id = c.State.Id;
    e.Selected = choice;
    // The stored state is updated before the event goes, so a reply that leaves out this control
    // still keeps the user's choice.
    c.State.Selected = choice;
    Send(std::move(e));
    return;
  }
  // Example: id 1003 is control 3.
  const int index = id - kFirstId;
  if (index < 0 || index >= static_cast<int>(FControls.size())) return;
  TControl& c = FControls[static_cast<std::size_t>(index)];
  TDlgEvent e;
  e.Id = c.State.Id;
  switch (c.State.Kind) {
    case TDlgKind::Edit:
    case TDlgKind::Memo:
      if (code != EN_CHANGE) return;
      e.Type = TDlgEventType::Change;
      e.Text = WindowText(c.Window);
      // The old text is wiped before it is replaced, since it may be a password.
      WipeString(c.State.Text);
      c.State.Text = e.Text;
      break;
    case TDlgKind::Check:
      if (code != BN_CLICKED) return;
      e.Type = TDlgEventType::Change;
      e.Checked = ::SendMessageW(c.Window, BM_GETCHECK, 0, 0) == BST_CHECKED;
      c.State.Checked = e.Checked;
      break;
    case TDlgKind::Combo:
      if (code != CBN_SELCHANGE) return;
      e.Type = TDlgEventType::Change;
      e.Selected = static_cast<std::int32_t>(::SendMessageW(c.Window, CB_GETCURSEL, 0, 0));
      c.State.Selected = e.Selected;
      break;
    case TDlgKind::Button:
      if (code != BN_CLICKED) return;
      e.Type = TDlgEventType::Press;
      // Beside a memo: where the memo is scrolled to.
      if (!c.State.Row.empty())
        for (const auto& other : FControls)
          if (other.State.Row == c.State.Row && other.State.Kind == TDlgKind::Memo)
            e.Line = static_cast<std::int32_t>(::SendMessageW(other.Window, EM_GETFIRSTVISIBLELINE, 0, 0));
      break;
    default:
      return;
  }
  Send(std::move(e));
}

LRESULT TDialogWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    // IsDialogMessageW asks for this to find the button that Enter presses: the low word is its
    // command id and the high word is DC_HASDEFID.
    case DM_GETDEFID:
      for (std::size_t i = 0; i < FControls.size(); ++i) {
        const TDlgControl& s = FControls[i].State;
        if (s.Kind == TDlgKind::Button && s.Default && s.Visible && s.Enabled)
          return MAKELRESULT(kFirstId + static_cast<int>(i), DC_HASDEFID);
      }
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      // A control with a color of 0, or one not in FControls, keeps the default painting.
      TControl* c = ByWindow(reinterpret_cast<HWND>(lParam));
      if (c == nullptr) break;
      std::uint32_t color = c->State.Color;
      if (c->State.Kind == TDlgKind::Image) color = ImageColor(c->State.Id);
      if (color == 0) break;
      ::SetBkColor(reinterpret_cast<HDC>(wParam), Rgb(color));
      // The brush comes from the cache and lives until the dialog goes.
      return reinterpret_cast<LRESULT>(Brush(color));
    }
    case WM_ACTIVATE:
      // The keyboard focus is kept while another window is active (a
      // dialog over this one) and given back when this one is again.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focused = ::GetFocus();
        if (focused != nullptr && ::IsChild(FWindow, focused)) FLastFocus = focused;
        break;
      }
      if (FLastFocus != nullptr && ::IsWindow(FLastFocus)) {
        ::SetFocus(FLastFocus);
        KeepFocusReachable(FLastFocus);
        return 0;
      }
      break;
    case kContinueMessage: {
      TDlgEvent e;
      e.Type = TDlgEventType::Continue;
      Send(std::move(e));
      return 0;
    }
    // The caption's close button and Alt+F4 become a Close event. Nothing is destroyed here,
    // because only a closing reply ends Run.
    case WM_CLOSE: {
      TDlgEvent e;
      e.Type = TDlgEventType::Close;
      Send(std::move(e));
      return 0;
    }
    case kAbortMessage:
      // Only a flag is set here; posting the message wakes GetMessageW, and Run's loop then ends
      // on this flag.
      FAborted = true;
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(FWindow, message, wParam, lParam);
}

LRESULT CALLBACK TDialogWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE brings the create parameter, so the object is stored for every later message. Any
  // message before it finds no object and goes to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TDialogWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->FWindow = window;
  }
  auto* self = reinterpret_cast<TDialogWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // After FEnded, messages sent while the window is destroyed no longer reach Handle.
  if (self == nullptr || self->FEnded) return ::DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

// One-digit edits hand Backspace and the paste command to the dialog.
LRESULT CALLBACK TDialogWindow::DigitProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR data) {
  auto* self = reinterpret_cast<TDialogWindow*>(data);
  TControl* c = self->ByWindow(edit);
  // Backspace becomes a Key event instead of editing. Its WM_CHAR is swallowed too, so the edit
  // does not also delete a character.
  if (c != nullptr && message == WM_KEYDOWN && wParam == VK_BACK) {
    TDlgEvent e;
    e.Type = TDlgEventType::Key;
    e.Id = c->State.Id;
    e.Key = "BackSpace";
    self->Send(std::move(e));
    return 0;
  }
  if (c != nullptr && message == WM_CHAR && wParam == VK_BACK) return 0;
  // A paste is not done by the edit. The clipboard's text goes to the handler as a Paste event,
  // which is sent even when there is no text or the clipboard cannot be opened, and then carries
  // empty text.
  if (c != nullptr && message == WM_PASTE) {
    TDlgEvent e;
    e.Type = TDlgEventType::Paste;
    e.Id = c->State.Id;
    if (::OpenClipboard(self->FWindow)) {
      if (HANDLE clip = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const char16_t*>(::GlobalLock(clip))) {
          e.Text.assign(text);
          ::GlobalUnlock(clip);
        }
      }
      ::CloseClipboard();
    }
    self->Send(std::move(e));
    return 0;
  }
  return ::DefSubclassProc(edit, message, wParam, lParam);
}

// A copy button: the pointer coming onto it previews, leaving ends that.
LRESULT CALLBACK TDialogWindow::CopyButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                               UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<TDialogWindow*>(data);
  TControl* c = self->ByWindow(button);
  // TrackMouseEvent must be asked each time the pointer enters to get WM_MOUSELEAVE. Hovered makes
  // the preview start once per entry and end once per exit.
  if (c != nullptr && message == WM_MOUSEMOVE && !c->Hovered) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = button;
    if (::TrackMouseEvent(&track)) {
      c->Hovered = true;
      self->Preview(*c, true);
    }
  } else if (c != nullptr && message == WM_MOUSELEAVE && c->Hovered) {
    c->Hovered = false;
    self->Preview(*c, false);
  }
  return ::DefSubclassProc(button, message, wParam, lParam);
}

// A control that hands every key to the dialog: it asks the dialog manager
// for all keys (Tab, Enter and Esc included) and sends each as a Key event.
LRESULT CALLBACK TDialogWindow::KeyEventsProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                              DWORD_PTR data) {
  auto* self = reinterpret_cast<TDialogWindow*>(data);
  TControl* c = self->ByWindow(control);
  // Tells IsDialogMessageW to pass Tab, Enter and Esc to the control rather than act on them
  // itself.
  if (c != nullptr && message == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
  // Alt with a letter stays the dialog's accelerator.
  if (c != nullptr && message == WM_KEYDOWN && wParam != VK_SHIFT && wParam != VK_CONTROL) {
    static const std::pair<WPARAM, const char*> kNames[] = {
        {VK_TAB, "Tab"},     {VK_RETURN, "Return"}, {VK_ESCAPE, "Escape"}, {VK_SPACE, "space"},
        {VK_BACK, "BackSpace"}, {VK_LEFT, "Left"},  {VK_RIGHT, "Right"},   {VK_UP, "Up"},
        {VK_DOWN, "Down"},   {VK_HOME, "Home"},     {VK_END, "End"},       {VK_DELETE, "Delete"}};
    TDlgEvent e;
    e.Type = TDlgEventType::Key;
    e.Id = c->State.Id;
    for (const auto& [key, name] : kNames)
      if (key == wParam) e.Key = name;
    // A key without a name goes by its virtual-key code, e.g. "VK_65" for A.
    if (e.Key.empty()) e.Key = "VK_" + std::to_string(static_cast<unsigned>(wParam));
    self->Send(std::move(e));
    return 0;
  }
  // Swallowed so the control does not also act on a key that was already sent.
  if (c != nullptr && message == WM_CHAR) return 0;
  return ::DefSubclassProc(control, message, wParam, lParam);
}

// Returns the closing reply's JSON, or no result when the window could not be made, the dialog was
// aborted, or everything had already been closed.
std::optional<TSecureString> TDialogWindow::Run() {
  Create();
  if (FWindow == nullptr) return std::nullopt;
  {
    std::lock_guard<std::mutex> guard(gOpenGuard);
    // Checked under the same lock that CloseAll takes, so each dialog is either registered in time
    // to get the abort or sees the flag and never shows.
    if (gAllClosed) {
      ::DestroyWindow(FWindow);
      return std::nullopt;
    }
    gOpenWindows.push_back(FWindow);
  }
  const bool ownerWasEnabled = FOwner != nullptr && ::IsWindowEnabled(FOwner);
  // Disabling the owner takes the focus from it: where it was comes back
  // when this dialog closes (a record dialog's control after the access
  // code was typed over it).
  HWND ownerFocus = ::GetFocus();
  // The focus is kept only when it was the owner itself or one of its children.
  if (ownerFocus != nullptr && FOwner != nullptr && ownerFocus != FOwner && !::IsChild(FOwner, ownerFocus))
    ownerFocus = nullptr;
  // Disabling the owner is what makes the dialog modal; it is enabled again only if it was enabled
  // before.
  if (ownerWasEnabled) ::EnableWindow(FOwner, FALSE);
  ::ShowWindow(FWindow, SW_SHOW);
  ::SetForegroundWindow(FWindow);
  ::UpdateWindow(FWindow);
  Focus(FForm.Focus);
  if (FForm.Focus.empty()) ::SetFocus(FWindow);
  // Posted rather than sent, so the Continue event arrives once the dialog is shown and its loop
  // is running.
  if (FForm.Continue) ::PostMessageW(FWindow, kContinueMessage, 0, 0);
  MSG msg;
  bool quit = false;
  while (!FClosing && !FAborted) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT is posted again with the same code after the cleanup, so that the host's loop ends
      // too.
      quit = true;  // handed on to the host's own loop below
      break;
    }
    if (got < 0) break;
    // IsDialogMessageW provides Tab, Enter, Esc and access keys, and WS_EX_CONTROLPARENT lets it
    // reach controls anywhere in the dialog.
    if (!::IsDialogMessageW(FWindow, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  // The dialog goes: its secrets are overwritten first.
  for (auto& c : FControls)
    if (c.State.Kind == TDlgKind::Edit || c.State.Kind == TDlgKind::Memo) {
      // FEnded is not set yet, so without this flag the wipe's EN_CHANGE would reach Command as a
      // user change.
      FApplying = true;
      WipeWindowText(c.Window);
      FApplying = false;
    }
  // The owner is enabled again before this window is destroyed, while the dialog still exists.
  if (ownerWasEnabled) ::EnableWindow(FOwner, TRUE);
  FEnded = true;
  for (auto& c : FControls) {
    std::vector<HWND> windows = c.Choices;
    windows.push_back(c.Window);
    for (HWND w : windows)
      if (HANDLE atom = ::RemovePropW(w, kControlProperty))
        ::GlobalDeleteAtom(static_cast<ATOM>(reinterpret_cast<UINT_PTR>(atom)));
    WipeString(c.State.Text);
  }
  {
    std::lock_guard<std::mutex> guard(gOpenGuard);
    // Removed from the list before destruction, so CloseAll never posts to a destroyed handle.
    gOpenWindows.erase(std::remove(gOpenWindows.begin(), gOpenWindows.end(), FWindow), gOpenWindows.end());
  }
  ::DestroyWindow(FWindow);
  if (FOwner != nullptr) ::SetActiveWindow(FOwner);
  if (ownerFocus != nullptr && ::IsWindow(ownerFocus) && ::IsWindowVisible(ownerFocus) &&
      ::IsWindowEnabled(ownerFocus))
    ::SetFocus(ownerFocus);
  if (quit) ::PostQuitMessage(static_cast<int>(msg.wParam));
  if (FAborted) return std::nullopt;
  return std::move(FClosing);
}

// Stops at the first visible, unowned top-level window of this process.
BOOL CALLBACK FindTopLevel(HWND window, LPARAM found) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(window) && ::GetWindow(window, GW_OWNER) == nullptr) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

HWND HostTopLevel() {
  HWND found = nullptr;
  ::EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

// Activates the manifest stored as resource 2 in this module. On failure FActivation stays null
// and dialogs open without it.
TWin32DialogRenderer::TWin32DialogRenderer() {
  // Common Controls 6 from the manifest in the DLL's resources.
  ACTCTXW context{};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.hModule = win32::ThisModule();
  context.lpResourceName = MAKEINTRESOURCEW(2);
  HANDLE handle = ::CreateActCtxW(&context);
  FActivation = handle != INVALID_HANDLE_VALUE ? handle : nullptr;
}

TWin32DialogRenderer::~TWin32DialogRenderer() {
  if (FActivation != nullptr) ::ReleaseActCtx(static_cast<HANDLE>(FActivation));
}

bool TWin32DialogRenderer::HostWindow() { return HostTopLevel() != nullptr; }

// Can be called from any thread. Each dialog's thread handles its posted abort, and no dialog
// opens afterwards.
void TWin32DialogRenderer::CloseAll() {
  std::lock_guard<std::mutex> guard(gOpenGuard);
  gAllClosed = true;
  for (HWND window : gOpenWindows) ::PostMessageW(window, kAbortMessage, 0, 0);
}

std::optional<TSecureString> TWin32DialogRenderer::ShowModal(std::string_view form, const TDialogEventHandler& onEvent) {
  std::optional<TDlgForm> parsed = FormFromJson(form);
  if (!parsed) return std::nullopt;
  ULONG_PTR cookie = 0;
  // The context is active only for this call and is deactivated with its cookie at the end.
  const bool activated = FActivation != nullptr && ::ActivateActCtx(static_cast<HANDLE>(FActivation), &cookie);
  // InitCommonControlsEx runs once per process.
  static const bool controls = [] {
    INITCOMMONCONTROLSEX init{};
    init.dwSize = sizeof init;
    init.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_TAB_CLASSES;
    return ::InitCommonControlsEx(&init) != FALSE;
  }();
  (void)controls;
  // The owner: the window the host announced, else the active one of this
  // thread, else the host's top-level window.
  // A dialog opened over another of ours (the access code over a record)
  // belongs to that one.
  HWND owner = reinterpret_cast<HWND>(FOwner);
  if (HWND active = ::GetActiveWindow(); active != nullptr) {
    wchar_t name[64] = {};
    ::GetClassNameW(active, name, 64);
    // The class name is read into 64 characters; a match means the active window is one of these
    // dialogs.
    if (std::wstring(name) == kWindowClass) owner = active;
  }
  // When the announced owner is missing or gone, this falls back to the thread's active window,
  // then to the host's top-level window. If all are null the dialog is unowned and centred on the
  // screen.
  if (owner == nullptr || !::IsWindow(owner)) owner = ::GetActiveWindow();
  if (owner == nullptr) owner = HostTopLevel();
  std::optional<TSecureString> closed;
  {
    // Scoped so the window's fonts and brushes are freed before the context is deactivated.
    TDialogWindow window(std::move(*parsed), onEvent, owner);
    closed = window.Run();
  }
  if (activated) ::DeactivateActCtx(0, cookie);
  return closed;
}

}  // namespace arcavel
