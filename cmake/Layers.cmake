# Each library sees only its own headers and those of the libraries it links: it gets an
# include root of its own, a directory in the build tree that holds links to its folder
# alone (`<root>/core -> src/core`). A file of a lower layer that includes a header of a
# higher one then fails to compile, because no root it can see holds that header.
# scripts/check-layers states the same rule as a table and runs with the tests.

set(VELMORA_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

# velmora_include_root(<target> <PUBLIC|INTERFACE> <relative path> [HEADERS_ONLY])
#   Makes <build>/include/<target>/<relative path> a link to src/<relative path> and adds
#   the root to <target>'s include directories. With HEADERS_ONLY the folder's own headers
#   are linked one by one, so that its subfolders (other layers) stay out of sight.
function(velmora_include_root target scope path)
  cmake_parse_arguments(ARG "HEADERS_ONLY" "" "" ${ARGN})
  set(root ${VELMORA_INCLUDE_ROOTS}/${target})
  set(source ${CMAKE_SOURCE_DIR}/src/${path})
  if(ARG_HEADERS_ONLY)
    file(MAKE_DIRECTORY ${root}/${path})
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*.hpp)
    foreach(header ${headers})
      file(CREATE_LINK ${source}/${header} ${root}/${path}/${header} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source} ${root}/${path} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
