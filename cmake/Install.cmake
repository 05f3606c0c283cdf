include(CMakePackageConfigHelpers)

install(TARGETS VadeVudez_o64 EXPORT VadeVudezTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  # The DLL's exports, from which other linkers make an import library.
  install(FILES ${PROJECT_BINARY_DIR}/VadeVudez_o64.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

set(VV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VadeVudez)
install(EXPORT VadeVudezTargets NAMESPACE VadeVudez:: DESTINATION ${VV_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VadeVudezConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VadeVudezConfig.cmake INSTALL_DESTINATION ${VV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VadeVudezConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VadeVudezConfig.cmake ${PROJECT_BINARY_DIR}/VadeVudezConfigVersion.cmake
  DESTINATION ${VV_CMAKE_DIR})

# The .pc file finds its prefix relative to itself, so that an install with
# --prefix anywhere stays usable.
file(RELATIVE_PATH VV_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vadevudez.pc.in ${PROJECT_BINARY_DIR}/vadevudez.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vadevudez.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

