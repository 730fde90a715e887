# Build rules for the kinds of targets this project has: host platform libraries, extension
# modules (real and test-only), media libraries and test programs.

include(${CMAKE_CURRENT_LIST_DIR}/VeltraModule.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/VeltraMessages.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/VeltraPkgConfig.cmake)

# veltra_install_rpath(TARGET DIR)
# Lets TARGET, installed into DIR (relative to the prefix), find the platform libraries by a
# path relative to itself, so that the installed tree can move. The build tree has the installed
# layout, so the same run path serves there: CMake would otherwise leave room for rewriting the
# build tree's path at install time by ending it in an empty entry, which the dynamic loader
# takes for the current folder.
function(veltra_install_rpath target dir)
  file(RELATIVE_PATH to_libs /${dir} /${CMAKE_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" to_libs "${to_libs}")
  if(to_libs)
    set(to_libs "/${to_libs}")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN${to_libs}" BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# veltra_platform_library(NAME SOURCES ... [LINK ...] [MESSAGES header])
# A shared library of the host platform, target NAME (and veltra::NAME), file libNAME.so with
# the project's SOVERSION, headers under include/; installed with its headers, in the CMake
# package's export set and with a pkg-config file veltra-NAME.pc. With MESSAGES, also its
# identifier table `header`, written from messages.list (target NAME_messages), installed too.
function(veltra_platform_library name)
  cmake_parse_arguments(ARG "" "MESSAGES" "SOURCES;LINK" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  add_library(veltra::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
                                            $<INSTALL_INTERFACE:${VELTRA_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  if(ARG_MESSAGES)
    veltra_message_table(${name}_messages HEADER ${ARG_MESSAGES} INSTALL)
    target_link_libraries(${name} PUBLIC ${name}_messages)
  endif()
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  veltra_install_rpath(${name} ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS ${name} EXPORT veltraTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY include/ DESTINATION ${VELTRA_INSTALL_INCLUDEDIR})
  veltra_pkg_config(${name} LINK ${ARG_LINK})
endfunction()

# veltra_media_library(NAME DIR dir SOURCES ... [LINK ...] [GROUP target])
# A library the host loads at run time (a plugin, a converter, a filter), NAME.so in `dir`,
# exporting only what it marks visible, built with the GROUP target when one is given.
function(veltra_media_library name)
  cmake_parse_arguments(ARG "" "DIR;GROUP" "SOURCES;LINK" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE veltra::mediaioplugins_abi ${ARG_LINK})
  veltra_loadable(${name})
  # They need none of the platform's libraries: no run path (and so no empty entry CMake would
  # leave for the install to rewrite).
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR}
                                           SKIP_BUILD_RPATH ON)
  # The host's own plugins are installed in the same place beneath the libraries' folder.
  cmake_path(IS_PREFIX VELTRA_PLUGIN_DIR ${ARG_DIR} NORMALIZE installed)
  if(installed)
    file(RELATIVE_PATH below_libs ${CMAKE_LIBRARY_OUTPUT_DIRECTORY} ${ARG_DIR})
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${below_libs})
  endif()
  if(ARG_GROUP)
    add_dependencies(${ARG_GROUP} ${name})
  endif()
endfunction()

# veltra_avx2_sources(TARGET SOURCE ...)
# Builds the given sources of TARGET for AVX2, on processors of the family that may have it;
# the code that uses them checks the processor at run time.
function(veltra_avx2_sources target)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -mavx2)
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
