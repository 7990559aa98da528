// Shows a dialog's view-model through the dialogs port.
#pragma once

#include <cstdint>
#include <optional>

#include "dialogs/dialog_model.h"
#include "platform/ports/dialogs.h"

namespace arcavel {

// The dialog's result once it closed; nullopt when it could not be shown or
// the renderer went away before it closed (the caller takes its fallback).
inline std::optional<std::int32_t> RunDialog(IDialogs& dialogs, TDialogModel& model) {
  const auto closed =
      dialogs.ShowModal(View(model.OpenJson()), [&](std::string_view event) { return model.HandleJson(event); });
  if (!closed || model.Result() == mrNone) return std::nullopt;
  return model.Result();
}

}  // namespace arcavel
