# How an identifier table is made: the build writes a C++ header from the list messages.list
# beside the calling CMakeLists.txt (see message_table.cmake). Installed with the CMake package,
# so that a module built elsewhere declares its identifiers as ours do.

set(VELTRA_MESSAGE_TABLE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/message_table.cmake)

# veltra_message_table(NAME HEADER path [INSTALL])
# An interface library NAME with one header, `path` under a generated include folder; whatever
# includes the header links NAME. With INSTALL, the header and NAME go into the installed host
# (for the tables of platform libraries, whose public headers include them).
function(veltra_message_table name)
  cmake_parse_arguments(ARG "INSTALL" "HEADER" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(header ${dir}/${ARG_HEADER})
  set(list ${CMAKE_CURRENT_SOURCE_DIR}/messages.list)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DLIST=${list} -DOUTPUT=${header} -P ${VELTRA_MESSAGE_TABLE_SCRIPT}
    DEPENDS ${list} ${VELTRA_MESSAGE_TABLE_SCRIPT}
    COMMENT "Writing ${ARG_HEADER} from messages.list" VERBATIM)
  add_custom_target(${name}_header DEPENDS ${header})
  add_library(${name} INTERFACE)
  add_dependencies(${name} ${name}_header)
  if(TARGET qrfl)
    target_link_libraries(${name} INTERFACE qrfl)
  else()
    target_link_libraries(${name} INTERFACE veltra::qrfl)
  endif()
  if(ARG_INSTALL)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${dir}>
                                                 $<INSTALL_INTERFACE:${VELTRA_INSTALL_INCLUDEDIR}>)
    get_filename_component(subdir ${ARG_HEADER} DIRECTORY)
    install(FILES ${header} DESTINATION ${VELTRA_INSTALL_INCLUDEDIR}/${subdir})
    install(TARGETS ${name} EXPORT veltraTargets)
  else()
    target_include_directories(${name} INTERFACE ${dir})
  endif()
endfunction()
