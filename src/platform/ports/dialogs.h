// Dialogs port: a renderer of the plugin's own dialogs. A form goes in as a
// description (JSON text: caption and controls); the renderer reports the
// user's changes and actions as events (JSON text) and applies the updates
// the handler answers with, until an update closes the form.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace arcavel {

// Takes one event, answers the updates to apply (JSON text; may close the form).
using TDialogEventHandler = std::function<std::string(std::string_view event)>;

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // False where no renderer can be started: the caller takes the host's prompts.
  virtual bool Available() = 0;
  // Shows the form modally; the closing update, or nullopt when the form
  // could not be shown (the caller then takes the host's prompts).
  virtual std::optional<std::string> ShowModal(std::string_view form, const TDialogEventHandler& onEvent) = 0;
};

}  // namespace arcavel
