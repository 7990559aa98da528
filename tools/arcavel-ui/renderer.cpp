// The dialog renderer of arcavel-ui: draws the plugin's forms with FLTK and
// speaks the renderer protocol with the plugin on standard input and output
// (JSON lines; see src/platform/posix/renderer_dialogs.h). The window sits
// on the file manager's main window (found by the process id it carries,
// _NET_WM_PID, since the plugin lives in the file manager's process), is
// modal for it, and takes the keyboard focus as soon as it is mapped, so
// that nothing typed reaches the blocked file manager.
#include "renderer.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multi_Browser.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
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

struct TWidget {
  TDlgControl State;
  Fl_Widget* Widget = nullptr;
  Fl_Box* Label = nullptr;  // the label of an edit that carries its own
  std::string LabelText;    // FLTK keeps the pointer: the text lives here
  std::vector<std::string> ItemTexts;
  std::string HintText;  // the tool tip's text, kept as FLTK keeps the pointer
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
        case TDlgKind::Info:
        case TDlgKind::Image:
          w.Widget = new Fl_Box(0, 0, 10, 10);
          break;
        case TDlgKind::Edit:
        case TDlgKind::Memo: {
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
          if (!c.Label.empty()) w.Label = new Fl_Box(0, 0, 10, 10);
          break;
        }
        case TDlgKind::Static:
          w.Widget = new Fl_Output(0, 0, 10, 10);
          break;
        case TDlgKind::Button: {
          Fl_Button* b = c.Default ? new Fl_Return_Button(0, 0, 10, 10) : new Fl_Button(0, 0, 10, 10);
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
      }
      Apply(w, c, true);
    }
    FWindow->end();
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
        w.LabelText = Utf16ToUtf8(c.Label);
        widget->label(w.LabelText.c_str());
        widget->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        widget->labelfont(c.Bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
        break;
      case TDlgKind::Info:
        w.LabelText = text;
        widget->label(w.LabelText.c_str());
        widget->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        widget->labelfont(FL_HELVETICA_ITALIC);
        break;
      case TDlgKind::Image:
        static_cast<Fl_Box*>(widget)->box(FL_FLAT_BOX);
        widget->color(ImageColor(c.Id));
        break;
      case TDlgKind::Edit:
      case TDlgKind::Memo: {
        auto* input = static_cast<TInput*>(widget);
        if (c.Kind == TDlgKind::Edit) input->type(c.Masked ? FL_SECRET_INPUT : FL_NORMAL_INPUT);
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
          w.LabelText = Utf16ToUtf8(c.Label);
          w.Label->label(w.LabelText.c_str());
          w.Label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        }
        break;
      }
      case TDlgKind::Static:
        static_cast<Fl_Output*>(widget)->value(text.c_str());
        widget->color(FL_LIGHT2);
        break;
      case TDlgKind::Button:
      case TDlgKind::Check:
        w.LabelText = Utf16ToUtf8(c.Label);
        widget->label(w.LabelText.c_str());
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
    }
    w.HintText = Utf16ToUtf8(c.Hint);
    widget->tooltip(w.HintText.empty() ? nullptr : w.HintText.c_str());
    if (c.Enabled)
      widget->activate();
    else
      widget->deactivate();
    widget->redraw();
  }

  // Places the controls where the shared layout puts them.
  void Layout() {
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    TDlgForm now = FForm;
    now.Controls.clear();
    for (const auto& w : FWidgets) now.Controls.push_back(w.State);
    const TDlgLayout layout = LayoutForm(now, [](const std::u16string& text) {
      int tw = 0, th = 0;
      fl_measure(Utf16ToUtf8(text).c_str(), tw, th);
      return tw;
    });
    for (std::size_t i = 0; i < FWidgets.size(); ++i) {
      TWidget& w = FWidgets[i];
      const TDlgRect& r = layout.Rects[i];
      if (r.Placed) {
        w.Widget->resize(r.X, r.Y, r.W, r.H);
        w.Widget->show();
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
    FocusControl(FForm.Focus);
  }

  void FocusControl(const std::string& id) {
    if (TWidget* w = Find(id); w != nullptr && w->Widget->visible() && w->Widget->active()) w->Widget->take_focus();
  }

  void Changed(Fl_Widget* widget) {
    for (auto& w : FWidgets) {
      if (w.Widget != widget) continue;
      TDlgEvent e = Event(TDlgEventType::Change, w.State.Id);
      if (auto* input = dynamic_cast<TInput*>(widget)) {
        e.Text = Utf8ToUtf16Secure(input->value() != nullptr ? input->value() : "");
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
          TDialog inner(FLines, std::move(*form), fl_xid(FWindow.get()));
          if (!inner.Run()) break;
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

  void ApplyReply(const TDlgReply& reply) {
    for (const auto& frame : reply.Frames) {
      bool layout = false;
      for (const auto& c : frame.Controls)
        if (TWidget* w = Find(c.Id)) {
          layout = layout || w->State.Visible != c.Visible;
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
  std::unique_ptr<Fl_Double_Window> FWindow;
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
