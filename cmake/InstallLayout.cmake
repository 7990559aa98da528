# Where the Debian package puts things (prefix /usr): the plugin with its
# dialog helper and icons in a folder of its own under the multiarch library
# folder, as Debian keeps plugins; the tools in /usr/bin.
set(ARCAVEL_PACKAGE_PREFIX /usr)
execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE ARCAVEL_MULTIARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(ARCAVEL_MULTIARCH STREQUAL "")
  set(ARCAVEL_MULTIARCH ${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(ARCAVEL_PLUGIN_DIR lib/${ARCAVEL_MULTIARCH}/arcavel)
set(ARCAVEL_INSTALLED_PLUGIN ${ARCAVEL_PACKAGE_PREFIX}/${ARCAVEL_PLUGIN_DIR}/arcavel.wfx)
