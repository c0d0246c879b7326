# velmora_embed_text(OUTPUT <cpp> NAMESPACE <ns> SYMBOL <name> FILE <path>)
# Writes a C++ source defining `const std::string_view ns::name` with the file's bytes.
# Bytes are written as a hex array, so any content embeds without quoting rules.
function(velmora_embed_text)
  cmake_parse_arguments(ARG "" "OUTPUT;NAMESPACE;SYMBOL;FILE" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ARG_FILE}")
  file(READ "${ARG_FILE}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  file(CONFIGURE OUTPUT "${ARG_OUTPUT}" CONTENT
"// Generated from ${ARG_FILE}; do not edit.
#include <string_view>
namespace ${ARG_NAMESPACE} {
namespace { constexpr char kBytes[] = {${bytes} '\\0'}; }
extern const std::string_view ${ARG_SYMBOL}{kBytes, ${byte_count}};
}
" @ONLY)
endfunction()
