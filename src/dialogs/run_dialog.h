// Shows a dialog's view-model through the dialogs port.
#pragma once

#include <cstdint>
#include <optional>

#include "dialogs/dialog_model.h"
#include "platform/ports/dialogs.h"

namespace arcavel {

// The dialog's result once it closed; nullopt when it could not be shown,
// the renderer went away before it closed, or the view-model failed (the
// dialog is then closed as cancelled and the caller takes its fallback).
// Nothing the view-model throws reaches the renderer's event loop.
inline std::optional<std::int32_t> RunDialog(IDialogs& dialogs, TDialogModel& model) {
  bool failed = false;
  const auto closed =
      dialogs.ShowModal(View(model.OpenJson()), [&](std::string_view event) -> TSecureString {
        try {
          return model.HandleJson(event);
        } catch (...) {
          failed = true;
          return TSecureString(R"({"frames":[],"close":2})");
        }
      });
  if (failed || !closed || model.Result() == mrNone) return std::nullopt;
  return model.Result();
}

}  // namespace arcavel
