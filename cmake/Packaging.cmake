# Debian packages (cpack -G DEB in the build folder, or scripts/package.sh): the libraries, their
# development files, and the reference client with its tools.
set(CPACK_PACKAGE_NAME itsm-panels)
set(CPACK_PACKAGE_VENDOR "ITSM panels")
set(CPACK_PACKAGE_CONTACT "ITSM panels maintainers <maintainers@itsm-panels.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Network and module whitelist panels of the ITSM administration client")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev client)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# dpkg-shlibdeps finds the project's own libraries in the build; the component dependencies name
# their package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/platform)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkdspanels${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "The panel library and the platform layer it runs on")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkdspanels-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_DEV_DESCRIPTION "Headers, CMake package and pkg-config file of the panel library")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qtbase5-dev, libboost-thread-dev, libboost-system-dev, liblog4cxx-dev, libmongoclient-dev")
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME itsm-admin)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_CLIENT_DEPENDS runtime)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "The reference admin client, its tools and the demo trading client")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qttranslations5-l10n")
# The store's drivers are plug-ins that no linked library names.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "libqt5sql5-sqlite, libqt5sql5-psql")

# Debian wants a copyright file and a compressed changelog in each package's doc folder.
execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.gz)
foreach(component runtime dev client)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
endforeach()

include(CPack)
