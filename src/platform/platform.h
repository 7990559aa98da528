// The set of platform ports the plugin is built with: every operating-system
// and library service the portable code reaches goes through one of these.
// The system set lives in src/platform/<os>/ (TSystemPlatform), fakes in
// tests/support (TFakePlatform); the composition root builds one and hands it
// down.
#pragma once

#include "common/dates.h"
#include "platform/ports/certificates.h"
#include "platform/ports/clipboard.h"
#include "platform/ports/clock.h"
#include "platform/ports/dialogs.h"
#include "platform/ports/files.h"
#include "platform/ports/http_transport.h"
#include "platform/ports/last_error.h"
#include "platform/ports/module_info.h"
#include "platform/ports/process.h"
#include "platform/ports/registry.h"
#include "platform/ports/resources.h"
#include "platform/ports/system_folders.h"
#include "platform/ports/tls_library.h"

namespace arcavel {

struct TPlatform {
  // Settings and sessions.
  IRegistry& Registry;
  // The thread's error number the host reads after a failed listing.
  ILastError& LastError;
  // Where the plugin library lives, and what it carries inside.
  IModuleInfo& Module;
  IResources& Resources;
  // Temporary and application-data folders, environment variables.
  ISystemFolders& Folders;
  // Local files: whole reads and writes, transfer sinks and sources.
  IFiles& Files;
  // The token program, run with pipes.
  IProcess& Process;
  // HTTP(S) connections to the server, and the TLS library beneath them.
  IHttpTransportFactory& Http;
  ITlsLibrary& TlsLibrary;
  // X.509 reading and SHA-1 outside the connection.
  ICertificates& Certificates;
  // Local time rules, a monotonic clock and deadlines on the host's thread.
  ITimeZone& TimeZone;
  IClock& Clock;
  ITimers& Timers;
  // The system clipboard and the renderer of the plugin's own dialogs.
  IClipboard& Clipboard;
  IDialogs& Dialogs;
};

}  // namespace arcavel
