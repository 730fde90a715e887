# How an extension module is built: used by this project and installed with its CMake package,
# so that a module built elsewhere is built exactly as ours are.

# veltra_loadable(TARGET)
# The flags of every library the host opens at run time (modules, media plugins and the objects
# they are made of): only what is marked visible is exported; no symbol is GNU-unique, which
# would pin the library in memory and keep its static destructors from running at dlclose;
# every reference is resolved when the library is linked.
function(veltra_loadable target)
  # Clang makes no GNU-unique symbols and has no flag against them.
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
                         $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  # Under clang's sanitizers and libFuzzer the runtime lives in the executable, so a loadable
  # library has undefined references by design there.
  if(NOT VELTRA_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/VeltraMessages.cmake)

# veltra_add_module(NAME SOURCES ... [LINK ...] [DEFINITIONS ...] [OUTPUT_DIR dir] [MESSAGES header])
# An extension module: a shared library NAME.so with only gwFunction and gwfilerequiredapiversion
# exported, built with the module frame (veltra::module_frame); with MESSAGES, its identifier
# table `header`, written from messages.list (target NAME_messages, for tests too).
function(veltra_add_module name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR;MESSAGES" "SOURCES;LINK;DEFINITIONS" ${ARGN})
  if(NOT ARG_OUTPUT_DIR AND DEFINED VELTRA_MODULE_DIR)
    set(ARG_OUTPUT_DIR ${VELTRA_MODULE_DIR})
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE veltra::module_frame ${ARG_LINK})
  if(ARG_MESSAGES)
    veltra_message_table(${name}_messages HEADER ${ARG_MESSAGES})
    target_link_libraries(${name} PRIVATE ${name}_messages)
  endif()
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  veltra_loadable(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  if(ARG_OUTPUT_DIR)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  endif()
  if(TARGET veltra_modules)
    add_dependencies(veltra_modules ${name})
  endif()
endfunction()
