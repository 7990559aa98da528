// The dialog renderer of arcavel-ui ("arcavel-ui render").
#pragma once

namespace arcavel_ui {

// Runs until the plugin closes its end; the exit code.
int Render();

}  // namespace arcavel_ui
