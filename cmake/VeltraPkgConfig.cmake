# pkg-config files for the platform libraries, for builds that do not use CMake.

# veltra_pkg_config(NAME LINK ...)
# Writes and installs veltra-NAME.pc: the headers' folder, the library, and what it links
# publicly: the other platform libraries as veltra-*, outside libraries by their own names.
function(veltra_pkg_config name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  set(requires)
  set(libs)
  foreach(dep IN LISTS ARG_LINK)
    if(dep STREQUAL "TIFF::TIFF")
      list(APPEND requires libtiff-4)
    elseif(dep STREQUAL "PkgConfig::LIBZIP")
      list(APPEND requires libzip)
    elseif(dep STREQUAL "PkgConfig::PUGIXML")
      list(APPEND requires pugixml)
    elseif(dep STREQUAL "Boost::boost")
      # Header-only, in the compiler's own search path.
    elseif(dep STREQUAL "Boost::thread")
      list(APPEND libs -lboost_thread)
    elseif(dep STREQUAL "${CMAKE_DL_LIBS}")
      list(APPEND libs -l${CMAKE_DL_LIBS})
    elseif(NOT dep MATCHES "::")
      list(APPEND requires veltra-${dep})  # a platform library, defined here or further on
    else()
      message(FATAL_ERROR "veltra_pkg_config(${name}): no pkg-config name for ${dep}")
    endif()
  endforeach()
  list(JOIN requires " " requires)
  list(JOIN libs " " libs)
  file(RELATIVE_PATH to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" to_prefix ${to_prefix})
  set(defs "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${name},INTERFACE_COMPILE_DEFINITIONS>>")
  set(pc ${CMAKE_BINARY_DIR}/pkgconfig/veltra-${name}.pc)
  file(GENERATE OUTPUT ${pc} CONTENT "prefix=\${pcfiledir}/${to_prefix}
includedir=\${prefix}/${VELTRA_INSTALL_INCLUDEDIR}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}

Name: veltra-${name}
Description: VELTRA host platform library ${name}
Version: ${PROJECT_VERSION}
Requires: ${requires}
Libs: -L\${libdir} -l${name} ${libs}
Cflags: -I\${includedir}$<$<BOOL:${defs}>: -D$<JOIN:${defs}, -D>>
")
  install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
