// TLS library port: the crypto and SSL libraries the network layer runs on.
// Where they are loaded from files at run time, this loads them, tells which
// are loaded and resolves functions by name; where they are linked into the
// program, it answers from the linked library.
#pragma once

#include <string>
#include <string_view>

namespace arcavel {

class ITlsLibrary {
 public:
  virtual ~ITlsLibrary() = default;
  virtual bool IsLoaded() const = 0;
  // Loads both libraries and the functions the network layer needs; false
  // when either cannot be loaded.
  virtual bool Load(const std::u16string& cryptoPath, const std::u16string& sslPath) = 0;
  virtual void Unload() = 0;
  // Tries to load one library file and lets it go again: 0 or the operating
  // system's error number.
  virtual int TryLoadFile(const std::u16string& path) = 0;
  // Whether a library with this file name (no folder) is loaded now.
  virtual bool ModuleLoaded(std::u16string_view fileName) const = 0;
  // Resolves a function of a loaded library: 0 or the operating system's
  // error number.
  virtual int Resolve(std::u16string_view fileName, std::string_view function) = 0;
  // Makes the library's error texts available (SSL_load_error_strings).
  virtual void LoadErrorStrings() = 0;
  // The folder of the host program's executable, with a trailing delimiter.
  virtual std::u16string HostProgramFolder() const = 0;
};

}  // namespace arcavel
