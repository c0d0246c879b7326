# The end-to-end test harness: private XDG directories, Xvfb with openbox, a private D-Bus
# session, loopback HTTP servers, and the program under test started and ended cleanly.
#
# A test directory that uses it includes this file first (directories are added in name
# order, so tests/harness may come after it); the first include defines the targets:
#   include(${CMAKE_SOURCE_DIR}/tests/harness/harness.cmake)
#   velmora_add_test(my_e2e_test SOURCES ... LIBS velmora_test_harness LABELS e2e)
include_guard(GLOBAL)

# velmora_add_program_variant(<target> CONFIG <app.config.json> [UPDATE_PUBKEY <text>]
#                             [CLIENT_SECRET <64 hex>] [STATIC_DIR <directory>])
# Links the program again with another built-in app.config.json, as a build configured with
# -DVELMORA_APP_CONFIG=<file> would have it, without a second build tree: the variant's
# own copy of the configuration text is linked into its private library ahead of the
# libraries, so the archive member that holds the standard text is never pulled in. With
# UPDATE_PUBKEY or CLIENT_SECRET the build settings are replaced the same way, with that
# value and the build's other values. With STATIC_DIR, the pages embedded from static/ are
# too: a file of that directory stands in for the static/ file of the same name (a page with
# a test's script in it, say). Everything else is the same code as the program. The
# executable is <build>/tests/<target>, its library <build>/tests/lib<target>-program.so.
function(velmora_add_program_variant target)
  cmake_parse_arguments(ARG "" "CONFIG;UPDATE_PUBKEY;CLIENT_SECRET;STATIC_DIR" "" ${ARGN})
  set(config_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_app_config_text.cpp)
  velmora_embed_text(OUTPUT ${config_source} NAMESPACE velmora::build
                     SYMBOL kAppConfigText FILE ${ARG_CONFIG})
  set(sources ${config_source})
  if(ARG_UPDATE_PUBKEY OR ARG_CLIENT_SECRET)
    file(READ ${CMAKE_BINARY_DIR}/src/core/generated/build_settings.cpp settings)
    if(ARG_UPDATE_PUBKEY)
      string(REGEX REPLACE "kUpdatePublicKey\\{\"[^\"]*\"\\}" "kUpdatePublicKey{\"${ARG_UPDATE_PUBKEY}\"}"
             settings "${settings}")
    endif()
    if(ARG_CLIENT_SECRET)
      string(REGEX REPLACE "kClientSecret\\{\"[^\"]*\"\\}" "kClientSecret{\"${ARG_CLIENT_SECRET}\"}"
             settings "${settings}")
    endif()
    set(settings_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_build_settings.cpp)
    file(CONFIGURE OUTPUT ${settings_source} CONTENT "${settings}" @ONLY)
    list(APPEND sources ${settings_source})
  endif()
  if(ARG_STATIC_DIR)
    # The bundle's file list is the program's; the first source directory that holds a
    # file wins.
    set(resource_xml ${CMAKE_BINARY_DIR}/src/host/gtk/static.gresource.xml)
    set(resource_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_static_resources.c)
    file(GLOB_RECURSE static_inputs CONFIGURE_DEPENDS ${ARG_STATIC_DIR}/* ${CMAKE_SOURCE_DIR}/static/*)
    add_custom_command(
      OUTPUT ${resource_source}
      COMMAND ${GLIB_COMPILE_RESOURCES} --target=${resource_source} --generate-source
              --c-name velmora_static --manual-register
              --sourcedir=${ARG_STATIC_DIR} --sourcedir=${CMAKE_SOURCE_DIR}/static ${resource_xml}
      DEPENDS ${resource_xml} ${static_inputs}
      COMMENT "Embedding static/ for ${target}")
    set_source_files_properties(${resource_source} PROPERTIES COMPILE_OPTIONS "-w")
    list(APPEND sources ${resource_source})
  endif()
  velmora_add_program(${target} ${CMAKE_BINARY_DIR}/tests ${sources})
  velmora_link_web_extension(${CMAKE_BINARY_DIR}/tests)
endfunction()

# velmora_tests_use_e2e_port(<test target>)
# The e2e program's application address is built in, on one fixed port: ctest runs the
# target's tests one at a time, and never beside another target's on that port.
function(velmora_tests_use_e2e_port target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_e2e_port.cmake)
  file(WRITE ${script}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES RESOURCE_LOCK velmora-e2e-port)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

find_package(X11 REQUIRED)

set(harness_dir ${CMAKE_SOURCE_DIR}/tests/harness)
add_library(velmora_test_harness STATIC
  ${harness_dir}/process.cpp ${harness_dir}/x_display.cpp ${harness_dir}/http_server.cpp
  ${harness_dir}/session.cpp ${harness_dir}/threads.cpp ${harness_dir}/page_commands.cpp)
target_include_directories(velmora_test_harness PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(velmora_test_harness PUBLIC X11::X11 X11::Xtst PkgConfig::SPNG PkgConfig::HTTPLIB Threads::Threads)
target_compile_definitions(velmora_test_harness PRIVATE
  VELMORA_HARNESS_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/test-artifacts")

# The program as end-to-end tests run it: the standard build, with an application address on
# a fixed loopback port where the test's own server answers (the address is built in, so the
# port cannot be picked per test; PortLock makes tests take turns on it).
if(TARGET velmora)
  set(VELMORA_E2E_PORT 38917 CACHE STRING "Loopback port of the application in the e2e program")
  set(e2e_config ${CMAKE_BINARY_DIR}/tests/e2e.app.config.json)
  file(CONFIGURE OUTPUT ${e2e_config} CONTENT [[{
  "url": "http://127.0.0.1:@VELMORA_E2E_PORT@",
  "updateUrl": "",
  "clientSecret": ""
}
]] @ONLY)
  velmora_add_program_variant(velmora-e2e CONFIG ${e2e_config})
  # The same program with a client secret built in.
  set(e2e_secret 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff)
  velmora_add_program_variant(velmora-e2e-secret CONFIG ${e2e_config} CLIENT_SECRET ${e2e_secret})
  # The secret program again, its application on the IPv6 loopback address.
  set(e2e_ipv6_config ${CMAKE_BINARY_DIR}/tests/e2e-ipv6.app.config.json)
  file(CONFIGURE OUTPUT ${e2e_ipv6_config} CONTENT [[{
  "url": "http://[::1]:@VELMORA_E2E_PORT@",
  "updateUrl": "",
  "clientSecret": ""
}
]] @ONLY)
  velmora_add_program_variant(velmora-e2e-ipv6-secret CONFIG ${e2e_ipv6_config} CLIENT_SECRET ${e2e_secret})
  add_dependencies(velmora_test_harness velmora-e2e velmora-e2e-secret)
  target_compile_definitions(velmora_test_harness PUBLIC
    VELMORA_E2E_PORT=${VELMORA_E2E_PORT}
    VELMORA_E2E_PROGRAM="$<TARGET_FILE:velmora-e2e>"
    VELMORA_E2E_PROGRAM_LIBRARY="$<TARGET_FILE:velmora-e2e-program>"
    VELMORA_E2E_SECRET_PROGRAM="$<TARGET_FILE:velmora-e2e-secret>"
    VELMORA_E2E_IPV6_SECRET_PROGRAM="$<TARGET_FILE:velmora-e2e-ipv6-secret>"
    VELMORA_E2E_SECRET="${e2e_secret}")
endif()

# A window of one colour that hands out the desktop's activation tokens, as a launcher or a
# panel would, for tests that bring the program's window forward (activation_helper.cpp).
add_executable(velmora-activation-helper ${harness_dir}/activation_helper.cpp)
target_link_libraries(velmora-activation-helper PRIVATE PkgConfig::GTK3)
add_dependencies(velmora_test_harness velmora-activation-helper)
target_compile_definitions(velmora_test_harness PUBLIC
  VELMORA_ACTIVATION_HELPER="$<TARGET_FILE:velmora-activation-helper>")
