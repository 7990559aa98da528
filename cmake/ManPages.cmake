# Manual pages of the command-line tools, made from their own --help and
# --version texts (one source for both) with help2man, into <build>/man.
# Skipped with a note when help2man is missing or the tools cannot run here.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN OR CMAKE_CROSSCOMPILING)
  message(STATUS "help2man not found (or cross-building): no manual pages")
  return()
endif()
set(ARCAVEL_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(ARCAVEL_MAN_PAGES)
foreach(entry "arvfs|a command-line host of the Arcavel vault file-system plugin"
              "arv|a command-line client of the Arcavel vault server"
              "arcavel-devserver|a local Arcavel vault server for trials and tests")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 tool)
  list(GET parts 1 what)
  set(page ${ARCAVEL_MAN_DIR}/${tool}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARCAVEL_MAN_DIR}
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${what}
            --include=${CMAKE_SOURCE_DIR}/packaging/linux/man-${tool}.h2m --output=${page} $<TARGET_FILE:${tool}>
    DEPENDS ${tool} ${CMAKE_SOURCE_DIR}/packaging/linux/man-${tool}.h2m
    COMMENT "Manual page of ${tool}"
    VERBATIM)
  list(APPEND ARCAVEL_MAN_PAGES ${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${ARCAVEL_MAN_PAGES})
