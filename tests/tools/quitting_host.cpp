// A file manager that quits while one of its threads is still inside the
// plugin, as Double Commander does when the user quits during a copy: a
// worker thread lists a session (which asks for the sign-in), and once the
// question is open the main thread lets the library go and the program ends.
// Usage: quitting_host PLUGIN dialog|question
//   dialog:   the plugin's own dialog is open (its renderer, named by
//             ARCAVEL_UI, creates the file READY_FILE when it shows a form)
//   question: the host's own question is open and never answered (a host
//             that shows it on its main thread, which has stopped serving)
// Prints "unloaded" after the library was let go; the program then returns
// from main (the process's end runs what is left of the library).
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "contract/wfx_abi.h"

namespace {

using namespace arcavel::wfx;

bool gQuestionOpen = false;

BOOL32 Request(std::int32_t, std::int32_t, WCHAR16*, WCHAR16*, WCHAR16*, std::int32_t) {
  gQuestionOpen = true;
  // A host whose main thread shows the question and no longer serves it.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
std::int32_t Progress(std::int32_t, WCHAR16*, WCHAR16*, std::int32_t) { return 0; }
void Log(std::int32_t, std::int32_t, WCHAR16*) {}

bool Exists(const char* path) { return path != nullptr && ::access(path, F_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "dialog") != 0 && std::strcmp(argv[2], "question") != 0)) {
    std::fprintf(stderr, "usage: quitting_host PLUGIN dialog|question\n");
    return 2;
  }
  const bool dialog = std::strcmp(argv[2], "dialog") == 0;
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 2;
  }
  using TInit = std::int32_t (*)(std::int32_t, TProgressProcW, TLogProcW, TRequestProcW);
  using TFindFirst = void* (*)(WCHAR16*, THostFindData*);
  using TExecute = std::int32_t (*)(void*, WCHAR16*, const WCHAR16*);
  auto init = reinterpret_cast<TInit>(::dlsym(library, "FsInitW"));
  auto findFirst = reinterpret_cast<TFindFirst>(::dlsym(library, "FsFindFirstW"));
  auto execute = reinterpret_cast<TExecute>(::dlsym(library, "FsExecuteFileW"));
  if (init == nullptr || findFirst == nullptr || execute == nullptr) return 2;
  init(0, &Progress, &Log, &Request);
  if (dialog) {
    // The host names its main window: the plugin shows its own dialogs.
    std::u16string none(260, u'\0');
    execute(reinterpret_cast<void*>(1), none.data(), u"MODE I");
  }

  std::thread worker([findFirst] {
    std::u16string path = u"/Dev/";
    auto data = std::make_unique<THostFindData>();
    findFirst(path.data(), data.get());
    std::printf("worker left\n");
    std::fflush(stdout);
  });
  worker.detach();

  const char* readyFile = std::getenv("READY_FILE");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(dialog ? Exists(readyFile) : gQuestionOpen)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "the %s never opened\n", argv[2]);
      return 3;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("quitting\n");
  std::fflush(stdout);
  ::dlclose(library);
  std::printf("unloaded\n");
  std::fflush(stdout);
  return 0;
}
