# Installing on a plant's machine: the program, its desktop entry with the icon in the hicolor theme, its manual
# page and the package's documents; and the Debian package that CPack makes of them (scripts/package builds it).
# Nothing else is installed: the libraries are static, and tests, benchmarks and fuzzers have no install rules.
include(GNUInstallDirs)

set(PELORIN_PACKAGE_CONTACT "Pelorin maintainers <pelorin@tormel.example>")
# The date of this version, for the manual page and the package's changelog.
set(PELORIN_RELEASE_DATE "December 2026")
set(PELORIN_RELEASE_STAMP "Thu, 24 Dec 2026 12:00:00 +0000")

install(TARGETS TormelTPX RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tormeltpx.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon is drawn once as SVG; the theme's PNG sizes are rendered from it by the build.
set(PELORIN_ICON_SVG ${PROJECT_SOURCE_DIR}/resources/logo/tpxico.svg)
set(PELORIN_ICON_SIZES 16 22 24 32 48 64 128 256)
set(PELORIN_ICON_THEME ${PROJECT_BINARY_DIR}/packaging/hicolor)
add_executable(pelorin_rendericon ${PROJECT_SOURCE_DIR}/packaging/rendericon.cpp)
target_link_libraries(pelorin_rendericon PRIVATE Qt5::Gui Qt5::Svg)
set(PELORIN_ICON_PNGS "")
foreach(size ${PELORIN_ICON_SIZES})
  list(APPEND PELORIN_ICON_PNGS ${PELORIN_ICON_THEME}/${size}x${size}/apps/tormeltpx.png)
endforeach()
# A sanitizer build's renderer must not fail the build over Qt's own allocations at exit.
add_custom_command(OUTPUT ${PELORIN_ICON_PNGS}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:pelorin_rendericon> ${PELORIN_ICON_SVG} ${PELORIN_ICON_THEME} tormeltpx ${PELORIN_ICON_SIZES}
  DEPENDS pelorin_rendericon ${PELORIN_ICON_SVG}
  COMMENT "Rendering the program's icon for the hicolor theme"
  VERBATIM)

# The manual page and the changelog, gzipped as Debian wants them (no time stamp in the header).
find_program(PELORIN_GZIP gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/packaging/tormeltpx.1.in ${PROJECT_BINARY_DIR}/packaging/TormelTPX.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(PELORIN_GZIPPED "")
foreach(doc TormelTPX.1 changelog)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/${doc}.gz
    COMMAND ${PELORIN_GZIP} -9 -n -f -k ${PROJECT_BINARY_DIR}/packaging/${doc}
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/${doc}
    VERBATIM)
  list(APPEND PELORIN_GZIPPED ${PROJECT_BINARY_DIR}/packaging/${doc}.gz)
endforeach()
add_custom_target(pelorin_install_files ALL DEPENDS ${PELORIN_ICON_PNGS} ${PELORIN_GZIPPED})

install(DIRECTORY ${PELORIN_ICON_THEME} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${PELORIN_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tormeltpx.svg)
install(FILES ${PROJECT_BINARY_DIR}/packaging/TormelTPX.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(PELORIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/pelorin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${PELORIN_DOC_DIR})

# The Debian package. Its dependencies are the libraries the program links (found by dpkg-shlibdeps) and the
# plugins and libraries it loads at run time, which dpkg-shlibdeps cannot see: the Qt SQL drivers for MariaDB and
# SQLite, and libsecret, which QtKeychain opens to reach the Secret Service.
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME pelorin)
set(CPACK_PACKAGE_VENDOR Tormel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PELORIN_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print agent of the Quarrix refurbishing and data-erasure system")
set(CPACK_PACKAGE_DESCRIPTION "Pelorin (TormelTPX) receives the units that a Quarrix server announces,
passes them through the operator's print sessions and produces their
documents: erasure certificates, test reports, defect-code reports and
labels for removed drives, on a printer or as PDF files. The report
formats come from the Quarrix database; the secrets are kept in the
Secret Service (see TormelTPX(1)).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-mysql, libqt5sql5-sqlite, libsecret-1-0")
# What the manual page tells a plant to store the secrets with: secret-tool, and a Secret Service in the session.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsecret-tools, gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
