# The Debian packages, made by CPack from the release build (one project
# version, the binaries already built and tested): "arcavel" (the plugin,
# arcavel-ui, arvfs, arv, manual pages, bash completion, README and docs,
# licences) and "arcavel-devserver" (the trial and test server).
#   cmake --build --preset release --target package   (or scripts/package.sh)
set(ARCAVEL_DOC share/doc/arcavel)
set(ARCAVEL_DEVSERVER_DOC share/doc/arcavel-devserver)

install(TARGETS arcavel_wfx LIBRARY DESTINATION ${ARCAVEL_PLUGIN_DIR} COMPONENT plugin)
install(TARGETS arcavel-ui RUNTIME DESTINATION ${ARCAVEL_PLUGIN_DIR} COMPONENT plugin)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION ${ARCAVEL_PLUGIN_DIR}/icons COMPONENT plugin
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS arvfs arv RUNTIME DESTINATION bin COMPONENT plugin)
install(TARGETS arcavel-devserver RUNTIME DESTINATION bin COMPONENT devserver)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/bash-completion/arvfs ${CMAKE_SOURCE_DIR}/packaging/linux/bash-completion/arv
        DESTINATION share/bash-completion/completions COMPONENT plugin
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Documents as Debian wants them: gzip -9n (no time stamp), the changelog
# and the copyright file in each package's folder.
set(ARCAVEL_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
function(arcavel_gzip out in)
  add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E make_directory ${ARCAVEL_PACKAGE_FILES}
                     COMMAND sh -c "gzip -9nc '${in}' > '${out}'" DEPENDS ${in} VERBATIM)
endfunction()
set(ARCAVEL_GZIPPED)
foreach(tool arvfs arv arcavel-devserver)
  arcavel_gzip(${ARCAVEL_PACKAGE_FILES}/${tool}.1.gz ${ARCAVEL_MAN_DIR}/${tool}.1)
  list(APPEND ARCAVEL_GZIPPED ${ARCAVEL_PACKAGE_FILES}/${tool}.1.gz)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/changelog.in ${ARCAVEL_PACKAGE_FILES}/changelog @ONLY)
arcavel_gzip(${ARCAVEL_PACKAGE_FILES}/changelog.gz ${ARCAVEL_PACKAGE_FILES}/changelog)
list(APPEND ARCAVEL_GZIPPED ${ARCAVEL_PACKAGE_FILES}/changelog.gz)
add_custom_target(package_files ALL DEPENDS ${ARCAVEL_GZIPPED})
set(ARCAVEL_READ_ONLY PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${ARCAVEL_PACKAGE_FILES}/arvfs.1.gz ${ARCAVEL_PACKAGE_FILES}/arv.1.gz DESTINATION share/man/man1
        COMPONENT plugin ${ARCAVEL_READ_ONLY})
install(FILES ${ARCAVEL_PACKAGE_FILES}/arcavel-devserver.1.gz DESTINATION share/man/man1 COMPONENT devserver
        ${ARCAVEL_READ_ONLY})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/linux/copyright
              ${ARCAVEL_PACKAGE_FILES}/changelog.gz
        DESTINATION ${ARCAVEL_DOC} COMPONENT plugin ${ARCAVEL_READ_ONLY})
# The README's links lead into docs/: installed beside it as they stand (not
# compressed, or the links would break), screenshots and command references too.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${ARCAVEL_DOC}/docs COMPONENT plugin
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/copyright ${ARCAVEL_PACKAGE_FILES}/changelog.gz
        DESTINATION ${ARCAVEL_DEVSERVER_DOC} COMPONENT devserver ${ARCAVEL_READ_ONLY})
# FLTK's own copyright file (statically linked into arcavel-ui).
find_file(ARCAVEL_FLTK_COPYRIGHT copyright PATHS /usr/share/doc/libfltk1.3-dev NO_DEFAULT_PATH)
if(ARCAVEL_FLTK_COPYRIGHT)
  install(FILES ${ARCAVEL_FLTK_COPYRIGHT} DESTINATION ${ARCAVEL_DOC} RENAME copyright.fltk COMPONENT plugin
          ${ARCAVEL_READ_ONLY})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME arcavel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Arcavel plugin team <arcavel-team@users.noreply.github.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${ARCAVEL_PACKAGE_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL plugin devserver)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# arvfs mount needs fusermount3 (shlibdeps adds libfuse3 itself).
set(CPACK_DEBIAN_PLUGIN_PACKAGE_DEPENDS "fuse3")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME arcavel)
set(CPACK_DEBIAN_DEVSERVER_PACKAGE_NAME arcavel-devserver)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEVSERVER_PACKAGE_SECTION net)
# A synopsis, then the long description (CPack indents its lines).
set(CPACK_COMPONENT_PLUGIN_DESCRIPTION
    "file-system plugin showing an Arcavel vault as a drive\nBrowse an Arcavel vault server's safe boxes, passwords, secret notes,\ncertificates, payment cards and files as folders and files of a\nfile-system plugin: copy in and out, create and delete, open a record in\na dialog, copy a secret to the clipboard with auto-clear. Contains the\nplugin for Double Commander with its dialog helper, arvfs (the plugin on\nthe command line, and the vault mounted as a folder through FUSE) and\narv (a client of the vault server).")
set(CPACK_COMPONENT_DEVSERVER_DESCRIPTION
    "local Arcavel vault server for trials and tests\nA small vault server with demo data over HTTPS with a generated key, to\ntry the Arcavel plugin and to run its tests. Not a production server.")
include(CPack)
