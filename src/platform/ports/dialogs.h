// Dialogs port: a renderer of the plugin's own dialogs. A form goes in as a
// description (JSON text: caption and controls); the renderer reports the
// user's changes and actions as events (JSON text) and applies the answers
// the handler gives, until an answer closes the form. Events and answers may
// carry secrets (a typed password, a revealed note): both travel in wiping
// strings.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/secure.h"

namespace arcavel {

// Takes one event, answers what to show (JSON text; may close the form).
using TDialogEventHandler = std::function<TSecureString(std::string_view event)>;

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // False where no renderer can be started: the caller takes the host's prompts.
  virtual bool Available() = 0;
  // True when the renderer found the host's main window to sit on (without
  // one, and without a main window the host announced, the plugin keeps to
  // the host's prompts).
  virtual bool HostWindow() { return false; }
  // The host's main window, when the host announced it: the owner of the
  // dialogs where the renderer needs one.
  virtual void SetOwner(std::uintptr_t /*window*/) {}
  // Shows the form modally and returns the closing answer, or nullopt when
  // the form could not be shown or the renderer went away (the caller then
  // takes the host's prompts).
  virtual std::optional<TSecureString> ShowModal(std::string_view form, const TDialogEventHandler& onEvent) = 0;
  // The library is going away: every dialog open now closes as cancelled
  // (its ShowModal answers nullopt) and none is shown any more. Called from
  // another thread than the one waiting in ShowModal.
  virtual void CloseAll() {}
};

}  // namespace arcavel
