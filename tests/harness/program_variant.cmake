# velmora_add_program_variant(<target> CONFIG <app.config.json>)
# Links the program again with another built-in app.config.json, as a build configured with
# -DVELMORA_APP_CONFIG=<file> would have it, without a second build tree: the variant's
# own copy of the configuration text is linked ahead of the libraries, so the archive member
# that holds the standard text is never pulled in. Everything else is the same code as the
# program. The executable is <build>/tests/<target>.
function(velmora_add_program_variant target)
  cmake_parse_arguments(ARG "" "CONFIG" "" ${ARGN})
  set(config_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_app_config_text.cpp)
  velmora_embed_text(OUTPUT ${config_source} NAMESPACE velmora::build
                     SYMBOL kAppConfigText FILE ${ARG_CONFIG})
  add_executable(${target} ${CMAKE_SOURCE_DIR}/src/main.cpp ${config_source})
  get_target_property(program_libraries velmora LINK_LIBRARIES)
  target_link_libraries(${target} PRIVATE ${program_libraries})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()
