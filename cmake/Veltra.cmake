# Build rules for the kinds of targets this project has: host platform libraries, extension
# modules (real and test-only) and test programs.

set(VELTRA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# veltra_message_table(NAME HEADER path)
# An interface library NAME with one header, `path` under a generated include folder, that the
# build writes from the identifier list messages.list beside the calling CMakeLists.txt (see
# message_table.cmake). Whatever includes the header links NAME.
function(veltra_message_table name)
  cmake_parse_arguments(ARG "" "HEADER" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(header ${dir}/${ARG_HEADER})
  set(list ${CMAKE_CURRENT_SOURCE_DIR}/messages.list)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DLIST=${list} -DOUTPUT=${header} -P ${VELTRA_CMAKE_DIR}/message_table.cmake
    DEPENDS ${list} ${VELTRA_CMAKE_DIR}/message_table.cmake
    COMMENT "Writing ${ARG_HEADER} from messages.list" VERBATIM)
  add_custom_target(${name}_header DEPENDS ${header})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${dir})
  target_link_libraries(${name} INTERFACE qrfl)
  add_dependencies(${name} ${name}_header)
endfunction()

# veltra_platform_library(NAME SOURCES ... [LINK ...] [MESSAGES header])
# A shared library of the host platform, target NAME, file libNAME.so, headers under include/;
# with MESSAGES, also its identifier table `header`, written from messages.list (target NAME_messages).
function(veltra_platform_library name)
  cmake_parse_arguments(ARG "" "MESSAGES" "SOURCES;LINK" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  if(ARG_MESSAGES)
    veltra_message_table(${name}_messages HEADER ${ARG_MESSAGES})
    target_link_libraries(${name} PUBLIC ${name}_messages)
  endif()
endfunction()

# veltra_add_module(NAME SOURCES ... [LINK ...] [DEFINITIONS ...] [OUTPUT_DIR dir] [MESSAGES header])
# An extension module: a shared library NAME.so with only gwFunction and gwfilerequiredapiversion
# exported, built with the module frame; with MESSAGES, its identifier table `header`, written
# from messages.list (target NAME_messages, for tests too). Static destructors must run at dlclose, so no symbol
# may be GNU-unique (which would pin the library in memory).
function(veltra_add_module name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR;MESSAGES" "SOURCES;LINK;DEFINITIONS" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${VELTRA_MODULE_DIR})
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE veltra_module_frame ${ARG_LINK})
  if(ARG_MESSAGES)
    veltra_message_table(${name}_messages HEADER ${ARG_MESSAGES})
    target_link_libraries(${name} PRIVATE ${name}_messages)
  endif()
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  # Clang makes no GNU-unique symbols and has no flag against them.
  target_compile_options(${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
                         $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  # Under clang's sanitizers and libFuzzer the runtime lives in the executable, so a module
  # has undefined references by design there.
  if(NOT VELTRA_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  if(TARGET veltra_modules)
    add_dependencies(veltra_modules ${name})
  endif()
endfunction()

# veltra_media_library(NAME DIR dir SOURCES ... [LINK ...] [GROUP target])
# A library the host loads at run time (a plugin, a converter, a filter), NAME.so in `dir`,
# exporting only what it marks visible, built with the GROUP target when one is given.
# Not GNU-unique, so that closing it unloads it.
function(veltra_media_library name)
  cmake_parse_arguments(ARG "" "DIR;GROUP" "SOURCES;LINK" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mediaioplugins_abi ${ARG_LINK})
  target_compile_options(${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
                         $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  if(NOT VELTRA_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR})
  if(ARG_GROUP)
    add_dependencies(${ARG_GROUP} ${name})
  endif()
endfunction()

# veltra_add_test(NAME SOURCES ... [LINK ...])
# A GoogleTest program registered with CTest, linked with the test support library.
function(veltra_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE veltra_test_support ${ARG_LINK} GTest::gtest GTest::gtest_main)
  add_dependencies(${name} veltra_modules)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# veltra_add_subfolders([EXCEPT name ...])
# Adds every folder beside the calling CMakeLists.txt that has a CMakeLists.txt of its own.
function(veltra_add_subfolders)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    if(NOT dir IN_LIST ARG_EXCEPT AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
