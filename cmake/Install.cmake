# The panel library for a host: the library, its public headers (the panels and the dialogs they
# open, not the panels' shared helpers), a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS kdspanels EXPORT ItsmPanelsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
foreach(dir network module monitor safety tradequery)
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/itsm COMPONENT dev
    FILES_MATCHING PATTERN "*.h" PATTERN "CMd5FileChooser.h" EXCLUDE)
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kds_panels_export.h ${CMAKE_CURRENT_BINARY_DIR}/itsm_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/itsm COMPONENT dev)

set(ITSM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ItsmPanels)
install(EXPORT ItsmPanelsTargets NAMESPACE Itsm:: DESTINATION ${ITSM_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/ItsmPanelsConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/ItsmPanelsConfig.cmake
  INSTALL_DESTINATION ${ITSM_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ItsmPanelsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ItsmPanelsConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/ItsmPanelsConfigVersion.cmake
  DESTINATION ${ITSM_CMAKE_DIR} COMPONENT dev)

configure_file(cmake/itsm-panels.pc.in ${CMAKE_CURRENT_BINARY_DIR}/itsm-panels.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/itsm-panels.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
