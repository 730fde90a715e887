# The CMake package of an installed host: find_package(veltra CONFIG) in another project.
include(CMakePackageConfigHelpers)
set(VELTRA_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/${VELTRA_LAYOUT_MODULES})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/veltraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/veltraConfig.cmake
  INSTALL_DESTINATION ${VELTRA_INSTALL_CMAKEDIR}
  PATH_VARS VELTRA_INSTALL_MODULEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/veltraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(EXPORT veltraTargets NAMESPACE veltra:: DESTINATION ${VELTRA_INSTALL_CMAKEDIR})
install(FILES ${CMAKE_BINARY_DIR}/cmake/veltraConfig.cmake ${CMAKE_BINARY_DIR}/cmake/veltraConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/VeltraModule.cmake ${CMAKE_CURRENT_LIST_DIR}/VeltraMessages.cmake
              ${CMAKE_CURRENT_LIST_DIR}/message_table.cmake
        DESTINATION ${VELTRA_INSTALL_CMAKEDIR})
