// The plugin's call lock: every entry point, timer and clipboard notice runs
// under it, one at a time, and a thread may take it again while it holds it
// (a host callback may call back in).
//
// One thing a plain recursive mutex cannot do: a host may call an entry point
// on a worker thread (a rename or move) and, when the plugin asks it
// something there, run the question on its main thread and wait for it. If
// the main thread is itself waiting for the lock at that moment (a listing of
// the other panel, a timer), both wait forever. So the worker marks the time
// it spends inside a host callback, and a call from the host's main thread
// that finds the lock held by a thread inside a callback waits only briefly:
// when the callback does not come back, the call gives up without the lock
// and answers its failure value, and the main thread is free to serve the
// callback. Nothing runs on the shared panels without the lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace arcavel {

class TPluginCallLock {
 public:
  // How long a call from the host's main thread waits for a callback of
  // another thread to come back (progress callbacks return at once; a
  // question shown on the main thread never does while it waits).
  static constexpr std::chrono::milliseconds kCallbackPatience{250};

  void lock() {
    std::unique_lock<std::mutex> state(FState);
    const std::thread::id me = std::this_thread::get_id();
    FFree.wait(state, [&] { return FDepth == 0 || FOwner == me; });
    Take(me);
  }

  bool try_lock() {
    std::lock_guard<std::mutex> state(FState);
    const std::thread::id me = std::this_thread::get_id();
    if (FDepth != 0 && FOwner != me) return false;
    Take(me);
    return true;
  }

  void unlock() {
    std::lock_guard<std::mutex> state(FState);
    if (--FDepth == 0) {
      FOwner = std::thread::id();
      FInCallback = 0;
      FFree.notify_all();
    }
  }

  // Takes the lock for an entry point. On the host's main thread it answers
  // false, without the lock, when the holder stays inside a host callback
  // for longer than kCallbackPatience; everywhere else it waits as lock().
  bool LockForEntry() {
    std::unique_lock<std::mutex> state(FState);
    const std::thread::id me = std::this_thread::get_id();
    if (me != FHostThread) {
      FFree.wait(state, [&] { return FDepth == 0 || FOwner == me; });
      Take(me);
      return true;
    }
    for (;;) {
      FFree.wait(state, [&] { return FDepth == 0 || FOwner == me || FInCallback > 0; });
      if (FDepth == 0 || FOwner == me) break;
      const bool back = FFree.wait_for(state, kCallbackPatience,
                                       [&] { return FDepth == 0 || FOwner == me || FInCallback == 0; });
      if (!back) return false;
    }
    Take(me);
    return true;
  }

  // Takes the lock when it is free (or this thread holds it) within wait;
  // false otherwise. For the library's end: it never waits without bound.
  bool TryLockFor(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> state(FState);
    const std::thread::id me = std::this_thread::get_id();
    if (!FFree.wait_for(state, wait, [&] { return FDepth == 0 || FOwner == me; })) return false;
    Take(me);
    return true;
  }

  // True on a thread other than the host's main one, once that is known.
  bool OnOtherThread() {
    std::lock_guard<std::mutex> state(FState);
    return FHostThread != std::thread::id() && std::this_thread::get_id() != FHostThread;
  }

  // The thread the host shows its questions on (the one that started the
  // plugin).
  void SetHostThread(std::thread::id id) {
    std::lock_guard<std::mutex> state(FState);
    FHostThread = id;
  }

  // Marks the holder's time inside a host callback (a question, progress).
  // A thread that does not hold the lock marks nothing.
  class TCallback {
   public:
    explicit TCallback(TPluginCallLock& lock) : FLock(lock) {
      std::lock_guard<std::mutex> state(FLock.FState);
      FMarked = FLock.FDepth != 0 && FLock.FOwner == std::this_thread::get_id();
      if (FMarked) {
        ++FLock.FInCallback;
        FLock.FFree.notify_all();
      }
    }
    ~TCallback() {
      if (!FMarked) return;
      std::lock_guard<std::mutex> state(FLock.FState);
      if (FLock.FInCallback > 0) --FLock.FInCallback;
      FLock.FFree.notify_all();
    }
    TCallback(const TCallback&) = delete;
    TCallback& operator=(const TCallback&) = delete;

   private:
    TPluginCallLock& FLock;
    bool FMarked = false;
  };

 private:
  void Take(std::thread::id me) {
    FOwner = me;
    ++FDepth;
  }

  std::mutex FState;
  std::condition_variable FFree;
  std::thread::id FOwner;
  std::thread::id FHostThread;
  int FDepth = 0;
  int FInCallback = 0;
};

}  // namespace arcavel
