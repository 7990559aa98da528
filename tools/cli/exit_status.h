// The exit statuses of the command-line tools (arvfs, arv,
// arcavel-devserver), one set for all, as their --help lists them.
#pragma once

namespace arcavel::cli {

enum TExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,  // an operation failed (the reason is on standard error)
  kExitUsage = 2,   // wrong options or arguments
  // arvfs: the --dialogs script did not match what the plugin showed.
  kExitDialogScript = 3,
  // arv check-password: the password does not meet the server's rules.
  kExitRejected = 3,
  kExitSignIn = 4,         // arvfs: a sign-in failed or was cancelled
  kExitInterrupted = 130,  // Ctrl+C
};

}  // namespace arcavel::cli
