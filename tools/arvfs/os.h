// What arvfs needs of the operating system, apart for Linux (os_posix.cpp)
// and Windows (os_win32.cpp): the plugin library, the terminal, the clock.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace arvfs::os {

// The plugin library: a handle, or null with the reason in error.
void* OpenLibrary(const std::string& path, std::string& error);
void* Symbol(void* library, const char* name);
void CloseLibrary(void* library);

bool StdinIsTerminal();
bool StderrIsTerminal();

// One line typed by the user, echo off for a secret. fromTerminal: read from
// the terminal (console) itself, never from standard input; false with
// noTerminal set when there is none. Otherwise from standard input.
bool ReadTypedLine(bool fromTerminal, bool secret, std::string& line, bool& noTerminal);
// Called about once a second while ReadTypedLine waits at a terminal (not
// during the plugin's own prompts): the interactive shell lets the plugin's
// deadlines fall due on time there. Empty: nothing is called.
void SetIdleHook(std::function<void()> hook);

// Ctrl+C asks to abort (see Interrupted) and cancels a prompt that waits
// for a typed line; a closed output pipe is no crash.
void InstallSignalHandlers();
bool Interrupted();
// The interactive shell takes Ctrl+C as "drop this line" and goes on.
void ClearInterrupted();

// The folder of the arvfs program, with a trailing delimiter.
std::string ProgramFolder();
// The program's own file name ("arvfs", "arvfs.exe").
const char* ProgramName();
void SetEnv(const std::string& name, const std::string& value);
// The delimiter of the paths the file manager of this system sends.
char PathDelimiter();
// The plugin's file name on this system.
const char* DefaultPluginName();
bool UtcTime(std::time_t seconds, std::tm& out);

// What a local path names (links followed).
enum class TLocalKind { Missing, File, Folder, Other };
TLocalKind LocalKind(const std::string& path);

}  // namespace arvfs::os
