// The library's own end, as the platform's loader reports it: the plugin
// library defines this, the platform's loader entry calls it.
#pragma once

namespace arcavel {

// The library is being unloaded (processTerminating false: the host let it
// go; true: the whole process is ending).
void OnLibraryDetach(bool processTerminating) noexcept;

}  // namespace arcavel
