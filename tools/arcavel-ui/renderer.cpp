// The dialog renderer of arcavel-ui: draws the plugin's forms with FLTK and
// speaks the renderer protocol with the plugin on standard input and output
// (JSON lines; see src/platform/posix/renderer_dialogs.h). The window sits
// on the file manager's main window (found by the process id it carries,
// _NET_WM_PID, since the plugin lives in the file manager's process), is
// modal for it, and takes the keyboard focus as soon as it is mapped, so
// that nothing typed reaches the blocked file manager. Pointing at a copy
// button selects what it copies; a dialog opened over another gives the
// keyboard back to it when it closes.
#include "renderer.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multi_Browser.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/secure.h"
#include "common/text.h"
#include "dialogs/dialog_form.h"
#include "dialogs/dialog_layout.h"

namespace arcavel_ui {
namespace {

using namespace arcavel;

// ---- The plugin's lines on standard input.

class TLines {
 public:
  // A complete line when one is buffered or arrives; nullopt at the end.
  std::optional<TSecureString> Next(bool wait) {
    for (;;) {
      const auto end = FBuffer.find('\n');
      if (end != TSecureString::npos) {
        TSecureString line = FBuffer.substr(0, end);
        // Shift in place; the old bytes are overwritten, not left behind.
        FBuffer.erase(0, end + 1);
        return line;
      }
      if (FEnded || !wait) return std::nullopt;
      if (!Fill()) FEnded = true;
    }
  }
  // Reads what is there (called when the descriptor is readable).
  bool Fill() {
    char chunk[4096];
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n <= 0) return false;
    FBuffer.append(chunk, static_cast<std::size_t>(n));
    SecureZero(chunk, sizeof chunk);
    return true;
  }
  bool Ended() const { return FEnded; }
  void SetEnded() { FEnded = true; }

 private:
  TSecureString FBuffer;
  bool FEnded = false;
};

void Say(std::string_view line) {
  // An event may carry what the user typed into a password field.
  TSecureString out(line.data(), line.size());
  out.push_back('\n');
  const char* p = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    const ssize_t w = ::write(1, p, left);
    if (w <= 0) return;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
}

// ---- The host's main window.

Window FindHostWindow(Display* dpy, pid_t pid) {
  const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", True);
  if (pidAtom == None) return 0;
  Window best = 0;
  long bestArea = -1;
  std::vector<std::pair<Window, int>> todo{{DefaultRootWindow(dpy), 0}};
  while (!todo.empty()) {
    const auto [w, depth] = todo.back();
    todo.pop_back();
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      const unsigned long value = count == 1 ? *reinterpret_cast<unsigned long*>(data) : 0;
      XFree(data);
      XWindowAttributes a;
      if (value == static_cast<unsigned long>(pid) && XGetWindowAttributes(dpy, w, &a) &&
          a.map_state == IsViewable) {
        const long area = static_cast<long>(a.width) * a.height;
        if (area > bestArea) {
          best = w;
          bestArea = area;
        }
      }
    } else if (data != nullptr) {
      XFree(data);
    }
    if (depth >= 2) continue;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n) && children != nullptr) {
      for (unsigned int i = 0; i < n; ++i) todo.emplace_back(children[i], depth + 1);
      XFree(children);
    }
  }
  return best;
}

// ---- Widgets.

// An input that draws its text hint while empty, and hands Backspace and
// paste of one-digit fields to the dialog.
class TInput : public Fl_Input {
 public:
  TInput(int x, int y, int w, int h, bool multiline) : Fl_Input(x, y, w, h) {
    if (multiline) type(FL_MULTILINE_INPUT);
  }
  std::string TextHint;
  bool OneDigit = false;
  std::function<void(const char* key)> OnKey;
  std::function<void(const char* text)> OnPaste;

  // The line shown at the top of a memo (scrolled by whole lines).
  int FirstVisibleLine() {
    fl_font(textfont(), textsize());
    const int line = fl_height();
    return line > 0 ? yscroll() / line : 0;
  }

  // Overwrites the text in place before it goes: it may be a password.
  void Wipe() {
    const int n = size();
    if (n > 0) replace(0, n, std::string(static_cast<std::size_t>(n), '*').c_str());
    value("");
  }

 protected:
  void draw() override {
    Fl_Input::draw();
    if (size() == 0 && !TextHint.empty() && Fl::focus() != this) {
      fl_color(FL_INACTIVE_COLOR);
      fl_font(textfont(), textsize());
      fl_draw(TextHint.c_str(), x() + 6, y(), w() - 12, h(),
              OneDigit ? FL_ALIGN_CENTER : static_cast<Fl_Align>(FL_ALIGN_LEFT | FL_ALIGN_INSIDE));
    }
  }
  int handle(int event) override {
    if (OneDigit && event == FL_KEYBOARD && Fl::event_key() == FL_BackSpace && OnKey) {
      OnKey("BackSpace");
      return 1;
    }
    if (OneDigit && event == FL_PASTE && OnPaste) {
      OnPaste(Fl::event_text());
      return 1;
    }
    return Fl_Input::handle(event);
  }
};

// A caption whose "&" underlines its access key (and "&&" shows one "&"):
// the key focuses the field the caption names, as on Windows.
class TLabel : public Fl_Box {
 public:
  TLabel() : Fl_Box(0, 0, 10, 10) { set_flag(SHORTCUT_LABEL); }
  Fl_Widget* Buddy = nullptr;

 protected:
  int handle(int event) override {
    if (event == FL_SHORTCUT && Buddy != nullptr && Buddy->visible_r() && Buddy->active_r() &&
        test_shortcut()) {
      Buddy->take_focus();
      return 1;
    }
    return Fl_Box::handle(event);
  }
};

// A button that tells when the pointer comes onto it and leaves it (a
// copy button's preview).
class TButton : public Fl_Button {
 public:
  TButton() : Fl_Button(0, 0, 10, 10) {}
  std::function<void(bool entered)> OnHover;

 protected:
  int handle(int event) override {
    const int handled = Fl_Button::handle(event);
    if ((event == FL_ENTER || event == FL_LEAVE) && OnHover) {
      OnHover(event == FL_ENTER);
      return 1;
    }
    return handled;
  }
};

// The name of the key of a keyboard event ("Tab", "Return", "a" ...).
std::string KeyName() {
  static const std::pair<int, const char*> kNames[] = {
      {FL_Tab, "Tab"},   {FL_Enter, "Return"}, {FL_KP_Enter, "Return"}, {FL_Escape, "Escape"}, {' ', "space"},
      {FL_BackSpace, "BackSpace"}, {FL_Left, "Left"}, {FL_Right, "Right"}, {FL_Up, "Up"}, {FL_Down, "Down"},
      {FL_Home, "Home"}, {FL_End, "End"}, {FL_Delete, "Delete"}};
  const int key = Fl::event_key();
  for (const auto& [code, name] : kNames)
    if (code == key) return name;
  if (Fl::event_length() > 0) return Fl::event_text();
  return "key" + std::to_string(key);
}

// A button that hands every key pressed on it to the dialog (Tab too)
// instead of pressing itself or moving the focus.
template <class Base>
class TKeyButton : public Base {
 public:
  TKeyButton() : Base(0, 0, 10, 10) {}
  std::function<void(const std::string& key)> OnKey;

 protected:
  int handle(int event) override {
    if (event == FL_KEYBOARD && OnKey && Fl::focus() == this) {
      const int key = Fl::event_key();
      // Modifiers alone are no key; Alt with a letter stays an accelerator.
      if (key == FL_Shift_L || key == FL_Shift_R || key == FL_Control_L || key == FL_Control_R ||
          key == FL_Alt_L || key == FL_Alt_R || Fl::event_alt())
        return Base::handle(event);
      OnKey(KeyName());
      return 1;
    }
    return Base::handle(event);
  }
};

// A read-only memo with bold and italic stretches (the report's details),
// in a fixed-width font so that its lines line up.
constexpr Fl_Font kStyledFont = FL_COURIER;
constexpr Fl_Fontsize kStyledSize = 12;
constexpr int kTabColumns = 8;
const Fl_Text_Display::Style_Table_Entry kStyles[] = {
    {FL_FOREGROUND_COLOR, kStyledFont, kStyledSize, 0},
    {FL_FOREGROUND_COLOR, kStyledFont | FL_BOLD, kStyledSize, 0},
    {FL_FOREGROUND_COLOR, kStyledFont | FL_ITALIC, kStyledSize, 0}};

// The widest line of a memo's text in columns, tabs stopping every eight.
int MaxColumns(std::u16string_view text) {
  int widest = 0, column = 0;
  for (char16_t c : text) {
    if (c == u'\n') {
      column = 0;
    } else if (c == u'\t') {
      column = (column / kTabColumns + 1) * kTabColumns;
    } else if (c != u'\r' && (c < 0xDC00 || c > 0xDFFF)) {
      ++column;
    }
    widest = std::max(widest, column);
  }
  return widest;
}

// FLTK draws "@x" in a label as a symbol: "@@" is one "@".
std::string LabelText(std::u16string_view text) {
  std::string out;
  for (char c : Utf16ToUtf8(text)) {
    if (c == '@') out.push_back('@');
    out.push_back(c);
  }
  return out;
}

// The items of a radio group stand after its frame and its caption.
constexpr int kRadioItemsFrom = 2;

struct TWidget {
  TDlgControl State;
  Fl_Widget* Widget = nullptr;
  TLabel* Label = nullptr;  // the label of an edit that carries its own
  std::string LabelText;    // FLTK keeps the pointer: the text lives here
  std::vector<std::string> ItemTexts;
  std::string HintText;  // the tool tip's text, kept as FLTK keeps the pointer
  Fl_Text_Buffer* Styled = nullptr;  // a styled memo's text and styles
  Fl_Text_Buffer* Styles = nullptr;
};

// Menu entries are paths to FLTK: "/", "\" and "&" are escaped.
std::string MenuText(const std::u16string& text) {
  std::string out;
  for (char c : Utf16ToUtf8(text)) {
    if (c == '/' || c == '\\') out.push_back('\\');
    if (c == '&') out.push_back('&');
    out.push_back(c);
  }
  return out;
}

Fl_Color ImageColor(const std::string& id) {
  if (id == "img_green") return fl_rgb_color(50, 200, 50);
  if (id == "img_red") return fl_rgb_color(235, 59, 59);
  if (id == "Img_yellow") return fl_rgb_color(240, 200, 40);
  return FL_WHITE;
}

class TDialog {
 public:
  TDialog(TLines& lines, TDlgForm form, Window host) : FLines(lines), FForm(std::move(form)), FHost(host) {}
  ~TDialog() {
    // Wiping the fields is no change to report.
    FClosed = true;
    for (auto& w : FWidgets)
      if (auto* input = dynamic_cast<TInput*>(w.Widget)) input->Wipe();
    for (auto& w : FWidgets) WipeString(w.State.Text);
  }

  // Shows the dialog and runs until the plugin closes it; false when the
  // plugin went away.
  bool Run() {
    Build();
    Layout();
    Show();
    // The plugin says nothing unasked during a dialog; its end (the file
    // manager closed) ends the dialog.
    Fl::add_fd(0, FL_READ, [](FL_SOCKET, void* self) {
      auto* dialog = static_cast<TDialog*>(self);
      if (!dialog->FLines.Fill()) dialog->FLines.SetEnded();
    }, this);
    if (FForm.Continue) Send(Event(TDlgEventType::Continue, ""));
    while (!FClosed && !FLines.Ended()) {
      if (Fl::wait(1e20) < 0) break;
    }
    Fl::remove_fd(0);
    FWindow->hide();
    Fl::flush();
    XSync(fl_display, False);
    return FClosed;
  }

 private:
  static TDlgEvent Event(TDlgEventType type, const std::string& id) {
    TDlgEvent e;
    e.Type = type;
    e.Id = id;
    return e;
  }

  TWidget* Find(const std::string& id) {
    for (auto& w : FWidgets)
      if (w.State.Id == id) return &w;
    return nullptr;
  }

  void Build() {
    FWindow = std::make_unique<Fl_Double_Window>(100, 100);
    FWindow->begin();
    FCaption = Utf16ToUtf8(FForm.Caption);
    FWindow->label(FCaption.c_str());
    FWidgets.reserve(FForm.Controls.size());
    for (const auto& c : FForm.Controls) {
      FWidgets.push_back(TWidget{c, nullptr, nullptr, {}, {}, {}});
      TWidget& w = FWidgets.back();
      const std::string id = c.Id;
      switch (c.Kind) {
        case TDlgKind::Label:
          w.Widget = new TLabel();
          break;
        case TDlgKind::Info:
        case TDlgKind::Image:
          w.Widget = new Fl_Box(0, 0, 10, 10);
          break;
        case TDlgKind::Memo:
          if (c.Fit || !c.Runs.empty()) {
            auto* memo = new Fl_Text_Display(0, 0, 10, 10);
            FBuffers.push_back(std::make_unique<Fl_Text_Buffer>());
            w.Styled = FBuffers.back().get();
            FBuffers.push_back(std::make_unique<Fl_Text_Buffer>());
            w.Styles = FBuffers.back().get();
            w.Styled->tab_distance(kTabColumns);
            memo->buffer(w.Styled);
            memo->highlight_data(w.Styles, kStyles, 3, 'A', nullptr, nullptr);
            memo->textfont(kStyledFont);
            memo->textsize(kStyledSize);
            w.Widget = memo;
            break;
          }
          [[fallthrough]];
        case TDlgKind::Edit: {
          auto* input = new TInput(0, 0, 10, 10, c.Kind == TDlgKind::Memo);
          input->when(FL_WHEN_CHANGED);
          input->callback([](Fl_Widget* widget, void* self) {
            static_cast<TDialog*>(self)->Changed(widget);
          }, this);
          input->OnKey = [this, id](const char* key) {
            TDlgEvent e = Event(TDlgEventType::Key, id);
            e.Key = key;
            Send(std::move(e));
          };
          input->OnPaste = [this, id](const char* text) {
            TDlgEvent e = Event(TDlgEventType::Paste, id);
            e.Text = Utf8ToUtf16Secure(text != nullptr ? text : "");
            Send(std::move(e));
          };
          w.Widget = input;
          if (!c.Label.empty()) {
            w.Label = new TLabel();
            w.Label->Buddy = input;
          }
          break;
        }
        case TDlgKind::Static:
          w.Widget = new Fl_Output(0, 0, 10, 10);
          break;
        case TDlgKind::Button: {
          Fl_Button* b = nullptr;
          const auto sendKey = [this, id](const std::string& key) {
            TDlgEvent e = Event(TDlgEventType::Key, id);
            e.Key = key;
            Send(std::move(e));
          };
          if (c.KeyEvents && c.Default) {
            auto* button = new TKeyButton<Fl_Return_Button>();
            button->OnKey = sendKey;
            b = button;
          } else if (c.KeyEvents) {
            auto* button = new TKeyButton<Fl_Button>();
            button->OnKey = sendKey;
            b = button;
          } else if (c.Default) {
            b = new Fl_Return_Button(0, 0, 10, 10);
          } else {
            auto* button = new TButton();
            button->OnHover = [this, id](bool entered) { Preview(id, entered); };
            b = button;
          }
          b->callback([](Fl_Widget* widget, void* self) { static_cast<TDialog*>(self)->Pressed(widget); }, this);
          w.Widget = b;
          break;
        }
        case TDlgKind::Check: {
          auto* b = new Fl_Check_Button(0, 0, 10, 10);
          b->callback([](Fl_Widget* widget, void* self) { static_cast<TDialog*>(self)->Changed(widget); }, this);
          w.Widget = b;
          break;
        }
        case TDlgKind::Combo: {
          auto* choice = new Fl_Choice(0, 0, 10, 10);
          choice->callback([](Fl_Widget* widget, void* self) { static_cast<TDialog*>(self)->Changed(widget); },
                           this);
          w.Widget = choice;
          break;
        }
        case TDlgKind::Progress:
          w.Widget = new Fl_Progress(0, 0, 10, 10);
          break;
        case TDlgKind::List:
          w.Widget = new Fl_Multi_Browser(0, 0, 10, 10);
          break;
        case TDlgKind::Radio: {
          // A frame, its caption on it, the choices inside.
          auto* group = new Fl_Group(0, 0, 10, 10);
          auto* frame = new Fl_Box(0, 0, 10, 10);
          frame->box(FL_ENGRAVED_FRAME);
          auto* caption = new Fl_Box(0, 0, 10, 10);
          caption->box(FL_FLAT_BOX);
          caption->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
          for (std::size_t k = 0; k < c.Items.size(); ++k) {
            auto* item = new Fl_Round_Button(0, 0, 10, 10);
            item->type(FL_RADIO_BUTTON);
            item->callback(
                [](Fl_Widget* widget, void* self) { static_cast<TDialog*>(self)->Changed(widget->parent()); },
                this);
          }
          group->end();
          w.Widget = group;
          break;
        }
      }
      Apply(w, c, true);
    }
    FWindow->end();
    // A caption's access key focuses the field after it.
    for (std::size_t i = 0; i + 1 < FWidgets.size(); ++i)
      if (auto* label = dynamic_cast<TLabel*>(FWidgets[i].Widget))
        for (std::size_t j = i + 1; j < FWidgets.size(); ++j) {
          const TDlgKind k = FWidgets[j].State.Kind;
          if (k == TDlgKind::Edit || k == TDlgKind::Memo || k == TDlgKind::Combo || k == TDlgKind::Static ||
              k == TDlgKind::Radio) {
            label->Buddy = FWidgets[j].Widget;
            break;
          }
          if (k != TDlgKind::Label) break;
        }
    FWindow->callback([](Fl_Widget*, void* self) { static_cast<TDialog*>(self)->WindowClosed(); }, this);
  }

  // Puts a control's state on its widget.
  void Apply(TWidget& w, const TDlgControl& c, bool first) {
    const bool textChanged = first || w.State.Text != c.Text;
    w.State = c;
    Fl_Widget* widget = w.Widget;
    // A revealed secret passes through here: the copy is wiped at the end.
    std::string text = Utf16ToUtf8(View(c.Text));
    struct TWipe {
      std::string& Text;
      ~TWipe() { WipeString(Text); }
    } wipe{text};
    switch (c.Kind) {
      case TDlgKind::Label:
        w.LabelText = LabelText(c.Label);
        widget->label(w.LabelText.c_str());
        widget->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        widget->labelfont(c.Bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
        if (c.Footer) widget->labelsize(12);
        break;
      case TDlgKind::Info:
        // A message, not a caption: "&" is shown as it is.
        w.LabelText = LabelText(View(c.Text));
        widget->label(w.LabelText.c_str());
        widget->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        widget->labelfont(FL_HELVETICA_ITALIC);
        break;
      case TDlgKind::Image:
        static_cast<Fl_Box*>(widget)->box(FL_FLAT_BOX);
        widget->color(ImageColor(c.Id));
        break;
      case TDlgKind::Memo:
        if (w.Styled != nullptr) {
          if (textChanged) SetStyled(w, c);
          break;
        }
        [[fallthrough]];
      case TDlgKind::Edit: {
        auto* input = static_cast<TInput*>(widget);
        if (c.Kind == TDlgKind::Edit) input->type(c.Masked ? FL_SECRET_INPUT : FL_NORMAL_INPUT);
        if (c.Kind == TDlgKind::Memo) {
          // FLTK ends lines with "\n" alone (a "\r" would show as "^M").
          const auto end = std::remove(text.begin(), text.end(), '\r');
          std::fill(end, text.end(), '\0');
          text.resize(static_cast<std::size_t>(end - text.begin()));
        }
        if (textChanged && text != (input->value() != nullptr ? input->value() : "")) {
          input->Wipe();
          input->value(text.c_str());
        }
        input->readonly(c.ReadOnly ? 1 : 0);
        input->TextHint = Utf16ToUtf8(c.TextHint);
        input->OneDigit = c.MaxLength == 1;
        if (c.MaxLength > 0) input->maximum_size(c.MaxLength);
        if (input->OneDigit) {
          input->textsize(24);
          input->textfont(FL_HELVETICA_BOLD);
        }
        input->color(c.Color != 0 ? fl_rgb_color((c.Color >> 16) & 0xFF, (c.Color >> 8) & 0xFF, c.Color & 0xFF)
                                  : (c.ReadOnly ? FL_LIGHT2 : FL_BACKGROUND2_COLOR));
        if (w.Label != nullptr) {
          w.LabelText = LabelText(c.Label);
          w.Label->label(w.LabelText.c_str());
          w.Label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        }
        break;
      }
      case TDlgKind::Static: {
        auto* output = static_cast<Fl_Output*>(widget);
        output->value(text.c_str());
        output->textfont(c.Bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
        // A value may be marked by its background (a name's length that is
        // too long shows red).
        widget->color(c.Color != 0 ? fl_rgb_color((c.Color >> 16) & 0xFF, (c.Color >> 8) & 0xFF, c.Color & 0xFF)
                                   : FL_LIGHT2);
        if (c.Footer) {
          // Small text in the corner, still selectable.
          output->box(FL_FLAT_BOX);
          output->color(FL_BACKGROUND_COLOR);
          output->textsize(12);
        }
        break;
      }
      case TDlgKind::Button:
      case TDlgKind::Check:
        w.LabelText = LabelText(c.Label);
        widget->label(w.LabelText.c_str());
        // A memo's row buttons are as high as its lines.
        if (c.PreviewLine > 0) widget->labelsize(11);
        if (c.Kind == TDlgKind::Check) static_cast<Fl_Check_Button*>(widget)->value(c.Checked ? 1 : 0);
        break;
      case TDlgKind::Combo: {
        auto* choice = static_cast<Fl_Choice*>(widget);
        choice->clear();
        w.ItemTexts.clear();
        for (const auto& item : c.Items) w.ItemTexts.push_back(MenuText(item));
        for (const auto& item : w.ItemTexts) choice->add(item.c_str());
        choice->value(c.Selected);
        break;
      }
      case TDlgKind::Progress: {
        auto* bar = static_cast<Fl_Progress*>(widget);
        bar->minimum(0);
        bar->maximum(static_cast<float>(c.Max > 0 ? c.Max : 1));
        bar->value(static_cast<float>(c.Position));
        bar->selection_color(fl_rgb_color(50, 150, 230));
        break;
      }
      case TDlgKind::List: {
        auto* list = static_cast<Fl_Multi_Browser*>(widget);
        list->clear();
        for (const auto& item : c.Items) list->add(Utf16ToUtf8(item).c_str());
        break;
      }
      case TDlgKind::Radio: {
        auto* group = static_cast<Fl_Group*>(widget);
        w.LabelText = LabelText(c.Label);
        group->child(1)->label(w.LabelText.c_str());
        w.ItemTexts.clear();
        for (const auto& item : c.Items) w.ItemTexts.push_back(LabelText(item));
        for (int k = 0; k + kRadioItemsFrom < group->children() && k < static_cast<int>(w.ItemTexts.size());
             ++k) {
          auto* item = static_cast<Fl_Round_Button*>(group->child(k + kRadioItemsFrom));
          item->label(w.ItemTexts[static_cast<std::size_t>(k)].c_str());
          item->value(k == c.Selected ? 1 : 0);
        }
        break;
      }
    }
    w.HintText = Utf16ToUtf8(c.Hint);
    widget->tooltip(w.HintText.empty() ? nullptr : w.HintText.c_str());
    if (c.Enabled)
      widget->activate();
    else
      widget->deactivate();
    widget->redraw();
  }

  // A styled memo's text (without the "\r" of its line ends) and a style
  // letter for every byte of it.
  static void SetStyled(TWidget& w, const TDlgControl& c) {
    const std::u16string_view text = View(c.Text);
    std::vector<std::uint8_t> style(text.size(), dsNormal);
    for (const auto& run : c.Runs)
      for (std::int32_t i = std::max(0, run.Start);
           i < run.Start + run.Length && i < static_cast<std::int32_t>(text.size()); ++i)
        style[static_cast<std::size_t>(i)] = run.Style;
    std::string bytes, styles;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'\r') continue;
      const std::size_t n = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() ? 2 : 1;
      const std::string one = Utf16ToUtf8(text.substr(i, n));
      bytes += one;
      const char letter = (style[i] & dsBold) != 0 ? 'B' : (style[i] & dsItalic) != 0 ? 'C' : 'A';
      styles.append(one.size(), letter);
      i += n - 1;
    }
    w.Styled->text(bytes.c_str());
    w.Styles->text(styles.c_str());
  }

  // Places the controls where the shared layout puts them.
  void Layout() {
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    TDlgForm now = FForm;
    now.Controls.clear();
    for (const auto& w : FWidgets) now.Controls.push_back(w.State);
    // The dialog grows to what its memo needs, never back.
    now.MinWidth = std::max(now.MinWidth, FWidth);
    TDlgMetrics metrics;
    metrics.TextWidth = [](const std::u16string& text) {
      int tw = 0, th = 0;
      fl_measure(LabelText(text).c_str(), tw, th);
      return tw;
    };
    // A memo (an input of FLTK's usual font) draws its lines from the inner
    // edge of its box down.
    metrics.MemoLineHeight = fl_height();
    metrics.MemoTextTop = Fl::box_dy(FL_DOWN_BOX);
    metrics.ContentWidth = [](const TDlgControl& c) {
      fl_font(kStyledFont | FL_BOLD, kStyledSize);
      const int cell = static_cast<int>(fl_width("M") + 0.5);
      fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
      // The lines, the text's margins and the scroll bar.
      return MaxColumns(View(c.Text)) * cell + 8 + Fl::scrollbar_size();
    };
    metrics.MaxWidth = Fl::w() - 40;
    const TDlgLayout layout = LayoutForm(now, metrics);
    FWidth = layout.Width;
    for (std::size_t i = 0; i < FWidgets.size(); ++i) {
      TWidget& w = FWidgets[i];
      const TDlgRect& r = layout.Rects[i];
      if (r.Placed) {
        w.Widget->resize(r.X, r.Y, r.W, r.H);
        w.Widget->show();
        if (w.State.Kind == TDlgKind::Radio) {
          auto* group = static_cast<Fl_Group*>(w.Widget);
          fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
          group->child(0)->resize(r.X, r.Y + 8, r.W, r.H - 8);
          group->child(1)->resize(r.X + 8, r.Y, metrics.TextWidth(w.State.Label) + 8, 18);
          for (int k = kRadioItemsFrom; k < group->children(); ++k) {
            const TDlgRect item = RadioItemRect(r, k - kRadioItemsFrom);
            group->child(k)->resize(item.X, item.Y, item.W, item.H);
          }
        }
      } else {
        w.Widget->hide();
      }
      if (w.Label != nullptr) {
        const TDlgRect& l = layout.OwnLabels[i];
        if (l.Placed) {
          w.Label->resize(l.X, l.Y, l.W, l.H);
          w.Label->show();
        } else {
          w.Label->hide();
        }
      }
    }
    FWindow->size(layout.Width, layout.Height);
    FWindow->size_range(layout.Width, layout.Height);
    FWindow->redraw();
  }

  void Show() {
    Display* dpy = fl_display;
    if (FHost != 0) {
      // Centred on the file manager's window.
      XWindowAttributes a;
      Window child;
      int hx = 0, hy = 0;
      if (XGetWindowAttributes(dpy, FHost, &a) &&
          XTranslateCoordinates(dpy, FHost, DefaultRootWindow(dpy), 0, 0, &hx, &hy, &child))
        FWindow->position(hx + (a.width - FWindow->w()) / 2, hy + (a.height - FWindow->h()) / 2);
    } else {
      FWindow->position((Fl::w() - FWindow->w()) / 2, (Fl::h() - FWindow->h()) / 2);
    }
    FWindow->set_modal();
    FWindow->show();
    const Window self = fl_xid(FWindow.get());
    if (FHost != 0) XSetTransientForHint(dpy, self, FHost);
    const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(dpy, self, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog),
                    1);
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom modal = XInternAtom(dpy, "_NET_WM_STATE_MODAL", False);
    XChangeProperty(dpy, self, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&modal),
                    1);
    // Wait until the window is on screen, then take the keyboard: keys
    // typed now must not go to the file manager.
    for (int i = 0; i < 200; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy, self, &a) && a.map_state == IsViewable) break;
      Fl::wait(0.005);
    }
    TakeFocus();
    FocusControl(FForm.Focus);
  }

  // Raises the window and takes the keyboard.
  void TakeFocus() {
    Display* dpy = fl_display;
    const Window self = fl_xid(FWindow.get());
    XRaiseWindow(dpy, self);
    XSetInputFocus(dpy, self, RevertToParent, CurrentTime);
    // A window manager may want to be asked.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = self;
    e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy);
  }

  void FocusControl(const std::string& id) {
    if (TWidget* w = Find(id); w != nullptr && w->Widget->visible() && w->Widget->active()) w->Widget->take_focus();
  }

  void Changed(Fl_Widget* widget) {
    for (auto& w : FWidgets) {
      if (w.Widget != widget) continue;
      TDlgEvent e = Event(TDlgEventType::Change, w.State.Id);
      if (w.State.Kind == TDlgKind::Radio) {
        auto* group = static_cast<Fl_Group*>(widget);
        for (int k = kRadioItemsFrom; k < group->children(); ++k)
          if (static_cast<Fl_Round_Button*>(group->child(k))->value() != 0) e.Selected = k - kRadioItemsFrom;
        w.State.Selected = e.Selected;
      } else if (auto* input = dynamic_cast<TInput*>(widget)) {
        e.Text = Utf8ToUtf16Secure(input->value() != nullptr ? input->value() : "");
        if (w.State.Kind == TDlgKind::Memo) {
          // The dialogs hold a memo's lines ended by "\r\n".
          TSecureText lines;
          lines.reserve(e.Text.size() + 16);
          for (char16_t ch : e.Text) {
            if (ch == u'\n') lines.push_back(u'\r');
            lines.push_back(ch);
          }
          e.Text = std::move(lines);
        }
        WipeString(w.State.Text);
        w.State.Text = e.Text;
      } else if (auto* check = dynamic_cast<Fl_Check_Button*>(widget)) {
        e.Checked = check->value() != 0;
        w.State.Checked = e.Checked;
      } else if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) {
        e.Selected = choice->value();
        w.State.Selected = e.Selected;
      }
      Send(std::move(e));
      return;
    }
  }

  // Pointing at a copy button selects what it copies, with the focus; the
  // pointer leaving takes the selection away and gives the focus back.
  void Preview(const std::string& buttonId, bool entered) {
    TWidget* button = Find(buttonId);
    if (button == nullptr || button->State.Preview.empty()) return;
    TWidget* target = Find(button->State.Preview);
    auto* input = target != nullptr ? dynamic_cast<TInput*>(target->Widget) : nullptr;
    if (input == nullptr) return;
    if (entered) {
      if (!button->Widget->active_r() || !input->visible_r() || FBusy || FClosed) return;
      FPreviewing = true;
      FActived = Fl::focus();
      input->take_focus();
      const char* value = input->value() != nullptr ? input->value() : "";
      const int size = input->size();
      if (button->State.PreviewLine <= 0) {
        input->position(size, 0);
        return;
      }
      // The line at the button's row counted from the first line shown.
      const int line = input->FirstVisibleLine() + button->State.PreviewLine - 1;
      int start = 0;
      for (int at = 0; at < line && start <= size; ++at) {
        const char* end = std::strchr(value + start, '\n');
        start = end != nullptr ? static_cast<int>(end - value) + 1 : size + 1;
      }
      if (start > size) {
        input->position(input->position());  // no such line
        return;
      }
      const char* end = std::strchr(value + start, '\n');
      int stop = end != nullptr ? static_cast<int>(end - value) : size;
      if (stop > start && value[stop - 1] == '\r') --stop;
      input->position(stop, start);
      return;
    }
    if (!FPreviewing) return;
    FPreviewing = false;
    input->position(input->position());
    if (FActived != nullptr && FActived != input && FActived->visible_r() && FActived->active_r())
      FActived->take_focus();
    FActived = nullptr;
    Fl_Tooltip::current(nullptr);
  }

  void Pressed(Fl_Widget* widget) {
    for (auto& w : FWidgets)
      if (w.Widget == widget) {
        TDlgEvent e = Event(TDlgEventType::Press, w.State.Id);
        // Beside a memo: where the memo is scrolled to.
        if (!w.State.Row.empty())
          for (auto& other : FWidgets)
            if (other.State.Row == w.State.Row && other.State.Kind == TDlgKind::Memo)
              e.Line = static_cast<TInput*>(other.Widget)->FirstVisibleLine();
        Send(std::move(e));
        return;
      }
  }

  void WindowClosed() {
    // Esc presses the visible cancel button; the close box ends the dialog.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
      for (auto& w : FWidgets)
        if (w.State.Kind == TDlgKind::Button && w.State.Cancel && w.State.Visible && w.State.Enabled) {
          Send(Event(TDlgEventType::Press, w.State.Id));
          return;
        }
      TDlgEvent e = Event(TDlgEventType::Key, Fl::focus() != nullptr ? FocusedId() : "");
      e.Key = "Escape";
      Send(std::move(e));
      if (FClosed) return;
    }
    Send(Event(TDlgEventType::Close, ""));
  }

  std::string FocusedId() {
    for (auto& w : FWidgets)
      if (w.Widget == Fl::focus()) return w.State.Id;
    return {};
  }

  // One event out, the answer in, applied; again while it asks to continue.
  void Send(TDlgEvent event) {
    if (FBusy || FClosed) return;
    FBusy = true;
    bool continued = false;
    bool send = true;
    for (;;) {
      if (send) Say(View(EventToJson(event)));
      send = true;
      std::optional<TSecureString> line = FLines.Next(true);
      if (!line) {
        FLines.SetEnded();
        break;
      }
      const std::string_view text = View(*line);
      const std::string_view show = "{\"show\":";
      if (text.substr(0, show.size()) == show) {
        // A dialog over this one (the access code a reveal needs).
        auto form = FormFromJson(text.substr(show.size(), text.size() - show.size() - 1));
        if (form) {
          Fl_Widget* focused = Fl::focus();
          bool closed = false;
          {
            TDialog inner(FLines, std::move(*form), fl_xid(FWindow.get()));
            closed = inner.Run();
          }
          if (!closed) break;
          // The keyboard comes back to this dialog, to the control that
          // had it.
          TakeFocus();
          if (focused != nullptr && focused->visible_r() && focused->active_r()) focused->take_focus();
          Say(R"({"closed":true})");
        }
        send = false;  // the answer to this event is still to come
        continue;
      }
      const std::string_view prefix = "{\"reply\":";
      if (text.substr(0, prefix.size()) != prefix) continue;
      auto reply = ReplyFromJson(text.substr(prefix.size(), text.size() - prefix.size() - 1));
      if (!reply) break;
      ApplyReply(*reply);
      if (reply->Close) {
        FClosed = true;
        break;
      }
      if (!reply->Continue) break;
      event = Event(TDlgEventType::Continue, "");
      continued = true;
    }
    // What was typed or clicked while a check ran counts for nothing.
    if (continued) {
      XSync(fl_display, False);
      XEvent drop;
      while (XCheckMaskEvent(fl_display, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask, &drop)) {
      }
    }
    FBusy = false;
  }

  // The focus left on a widget that is hidden or off now (a show button
  // replaced by its hide button) moves on to the next one the keyboard can
  // reach.
  void KeepFocusReachable(Fl_Widget* focused) {
    if (focused == nullptr || (focused->visible_r() && focused->active_r())) return;
    if (Fl::focus() != nullptr && Fl::focus() != focused) return;
    bool after = false;
    for (int pass = 0; pass < 2; ++pass)
      for (auto& w : FWidgets) {
        if (w.Widget == focused) {
          after = true;
          continue;
        }
        if ((after || pass == 1) && w.Widget->visible_r() && w.Widget->active_r() &&
            w.Widget->visible_focus() && w.State.Kind != TDlgKind::Label && w.State.Kind != TDlgKind::Info &&
            w.State.Kind != TDlgKind::Image && w.Widget->take_focus())
          return;
      }
  }

  void ApplyReply(const TDlgReply& reply) {
    Fl_Widget* focused = Fl::focus();
    for (const auto& frame : reply.Frames) {
      bool layout = false;
      for (const auto& c : frame.Controls)
        if (TWidget* w = Find(c.Id)) {
          // A memo as wide as its lines may widen the dialog.
          layout = layout || w->State.Visible != c.Visible || (c.Fit && w->State.Text != c.Text);
          Apply(*w, c, false);
        }
      if (layout) Layout();
      if (!frame.Focus.empty()) FocusControl(frame.Focus);
      if (frame.DelayMs > 0) {
        // Shown for a moment; the user's input waits meanwhile.
        FWindow->redraw();
        Fl::flush();
        XSync(fl_display, False);
        ::usleep(static_cast<useconds_t>(frame.DelayMs) * 1000);
      }
    }
    if (reply.Message) {
      const std::string text = Utf16ToUtf8(reply.Message->Text);
      const std::string title = Utf16ToUtf8(reply.Message->Caption);
      fl_message_title(title.c_str());
      if (reply.Message->Type == TDlgMessageType::Information)
        fl_message("%s", text.c_str());
      else
        fl_alert("%s", text.c_str());
    }
    KeepFocusReachable(focused);
    for (std::int32_t i = 0; i < reply.Beep && i < 10; ++i) fl_beep(FL_BEEP_DEFAULT);
    if (!reply.Balloon.empty()) {
      if (TWidget* w = Find(reply.BalloonAt)) {
        FBalloon = Utf16ToUtf8(reply.Balloon);
        Fl_Tooltip::enter_area(w->Widget, 0, 0, w->Widget->w(), w->Widget->h(), FBalloon.c_str());
      }
    }
  }

  TLines& FLines;
  TDlgForm FForm;
  Window FHost;
  // Styled memos' buffers: they outlive the memos, which the window deletes.
  std::vector<std::unique_ptr<Fl_Text_Buffer>> FBuffers;
  std::unique_ptr<Fl_Double_Window> FWindow;
  int FWidth = 0;
  Fl_Widget* FActived = nullptr;  // had the focus before a copy button's preview
  bool FPreviewing = false;
  std::vector<TWidget> FWidgets;
  std::string FCaption;
  std::string FBalloon;
  bool FClosed = false;
  bool FBusy = false;
};

}  // namespace

int Render() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    Say(R"({"ready":false,"reason":"no X display"})");
    return 1;
  }
  fl_open_display(dpy);
  Fl::scheme("gtk+");
  const Window host = FindHostWindow(dpy, ::getppid());
  Say(host != 0 ? R"({"ready":true,"hostwindow":true})" : R"({"ready":true,"hostwindow":false})");
  TLines lines;
  for (;;) {
    std::optional<TSecureString> line = lines.Next(true);
    if (!line) break;
    const std::string_view text = View(*line);
    const std::string_view prefix = "{\"show\":";
    if (text.substr(0, prefix.size()) != prefix) continue;
    auto form = FormFromJson(text.substr(prefix.size(), text.size() - prefix.size() - 1));
    if (!form) continue;
    {
      // The host may have opened its window since the start.
      const Window now = host != 0 ? host : FindHostWindow(dpy, ::getppid());
      TDialog dialog(lines, std::move(*form), now);
      if (!dialog.Run()) break;
    }
    Say(R"({"closed":true})");
  }
  return 0;
}

}  // namespace arcavel_ui
