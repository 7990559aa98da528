// Small makers of controls for the dialogs' constructors.
#pragma once

#include <string>

#include "dialogs/dialog_form.h"

namespace arcavel::form_build {

inline TDlgControl Control(std::string id, TDlgKind kind, std::u16string label = u"", std::u16string hint = u"") {
  TDlgControl c;
  c.Id = std::move(id);
  c.Kind = kind;
  c.Label = std::move(label);
  c.Hint = std::move(hint);
  return c;
}

inline TDlgControl Label(std::string id, std::u16string text) {
  return Control(std::move(id), TDlgKind::Label, std::move(text));
}

inline TDlgControl Edit(std::string id, std::u16string_view text, std::u16string hint = u"") {
  TDlgControl c = Control(std::move(id), TDlgKind::Edit, u"", std::move(hint));
  c.Text.assign(text.data(), text.size());
  return c;
}

// A button; mrOk makes it the default button, mrCancel the cancel button.
inline TDlgControl Button(std::string id, std::u16string label, std::int32_t result, std::u16string hint = u"") {
  TDlgControl c = Control(std::move(id), TDlgKind::Button, std::move(label), std::move(hint));
  c.Result = result;
  c.Default = result == mrOk;
  c.Cancel = result == mrCancel;
  return c;
}

}  // namespace arcavel::form_build
