# Turns resource files into a C++ source holding their bytes, so the library
# carries its help pages without any platform resource mechanism.
function(arcavel_embed_resources OUT_SOURCE)
  set(entries "")
  set(arrays "")
  set(index 0)
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 res_name)
    list(GET parts 1 res_file)
    file(READ "${res_file}" hex HEX)
    string(LENGTH "${hex}" hex_len)
    math(EXPR byte_len "${hex_len} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char kRes${index}[] = {${bytes} 0};\n")
    string(APPEND entries "  {\"${res_name}\", kRes${index}, ${byte_len}},\n")
    math(EXPR index "${index} + 1")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${res_file}")
  endforeach()
  file(CONFIGURE OUTPUT "${OUT_SOURCE}" CONTENT
"// Generated at configure time from resources/: the bytes of each embedded resource.
#include \"platform/embedded_resources.h\"
namespace arcavel {
namespace {
@arrays@}
const TEmbeddedResource kEmbeddedResources[] = {
@entries@  {nullptr, nullptr, 0},
};
}
" @ONLY)
endfunction()
