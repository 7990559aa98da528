// The process port on Windows (see win32_process.h).
#include "platform/win32/win32_process.h"

#include <windows.h>

#include <chrono>
#include <vector>

#include "platform/win32/win32_text.h"

namespace arcavel {

using win32::THandle;

// Starts program with stdin and stdout on anonymous pipes and writes all of input. It then polls
// the output until complete accepts it, the deadline passes, the output exceeds maxOutput or the
// pipe ends, and finally ends the child if it is still running.
TProcessRun TWin32Process::Exchange(const std::u16string& program, std::string_view input, std::size_t maxOutput,
                                    int timeoutMs, const std::function<bool(const std::string&)>& complete) {
  TProcessRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childIn = nullptr, toChild = nullptr, fromChild = nullptr, childOut = nullptr;
  if (!::CreatePipe(&childIn, &toChild, &inherit, 0)) return run;
  // Each pair is wrapped in THandle right after creation, so any early return closes it.
  THandle childInOwner(childIn), toChildOwner(toChild);
  if (!::CreatePipe(&fromChild, &childOut, &inherit, 0)) return run;
  THandle fromChildOwner(fromChild), childOutOwner(childOut);
  // Only the child's ends are inherited.
  ::SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  // Only stdin and stdout are redirected; the child shares this process's stderr.
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  std::u16string commandLine = u"\"" + program + u"\"";
  // Handle inheritance is on so the child receives its two pipe ends.
  if (!::CreateProcessW(win32::W(program), reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
    return run;
  THandle process(info.hProcess), thread(info.hThread);
  // The parent's copies of the child's ends are closed, so the output pipe breaks when the child
  // exits and the read loop ends.
  childInOwner.Close();
  childOutOwner.Close();
  run.Started = true;

  // The request is small: written whole, then the child's input is closed.
  std::size_t written = 0;
  while (written < input.size()) {
    DWORD n = 0;
    if (!::WriteFile(toChild, input.data() + written, static_cast<DWORD>(input.size() - written), &n, nullptr) ||
        n == 0)
      break;
    written += n;
  }
  // Closing our write end gives the child end-of-input after the request.
  toChildOwner.Close();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<char> buffer(16384);
  for (;;) {
    // Runs before each read, including once with empty output.
    if (complete(run.Output)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      run.TimedOut = true;
      break;
    }
    DWORD available = 0;
    // Peeking keeps the loop from blocking in ReadFile, so the deadline is checked between reads;
    // with nothing buffered it sleeps 5 ms.
    if (!::PeekNamedPipe(fromChild, nullptr, 0, nullptr, &available, nullptr)) break;  // the child closed it
    if (available == 0) {
      ::Sleep(5);
      continue;
    }
    DWORD n = 0;
    const DWORD want = available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
    if (!::ReadFile(fromChild, buffer.data(), want, &n, nullptr) || n == 0) break;
    run.Output.append(buffer.data(), n);
    // Output can pass maxOutput by up to one read of 16384 bytes before this stops the loop.
    if (run.Output.size() > maxOutput) {
      run.TooLarge = true;
      break;
    }
  }
  fromChildOwner.Close();
  // A child still running after the loop is terminated with exit code 1, with a wait of up to 5000
  // ms for it to end.
  if (::WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process.Get(), 1);
    ::WaitForSingleObject(process.Get(), 5000);
  }
  return run;
}

}  // namespace arcavel
