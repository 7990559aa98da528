// Clean-up that runs on every way out of a scope: an action, a flag that is
// set for the scope's life, and a bracket of enter/leave calls (the plugin's
// dialog bracket). Exceptions from the clean-up itself are swallowed: it runs
// while another exception may be on its way.
#pragma once

#include <utility>

namespace arcavel {

template <typename Action>
class TScopeExit {
 public:
  explicit TScopeExit(Action action) : FAction(std::move(action)) {}
  ~TScopeExit() {
    if (FActive) {
      try {
        FAction();
      } catch (...) {
      }
    }
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  // The clean-up is no longer needed.
  void Release() { FActive = false; }

 private:
  Action FAction;
  bool FActive = true;
};

// Sets flag to true for the life of the scope and back to false on leaving.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagGuard() { FFlag = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& FFlag;
};

// Calls bracket(true) now and bracket(false) on leaving.
template <typename Bracket>
class TBracket {
 public:
  explicit TBracket(Bracket bracket) : FBracket(std::move(bracket)) { FBracket(true); }
  ~TBracket() {
    try {
      FBracket(false);
    } catch (...) {
    }
  }
  TBracket(const TBracket&) = delete;
  TBracket& operator=(const TBracket&) = delete;

 private:
  Bracket FBracket;
};

}  // namespace arcavel
