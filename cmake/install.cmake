# Install rules, manual pages and the Debian package.
#   cmake --install build --prefix P     installs into P
#   (cd build && cpack -G DEB)            makes pz80_<version>_<arch>.deb
# The programs find the boot program in <prefix>/share/pz80 from <prefix>/bin.
include(GNUInstallDirs)

set(PZ80_DATA_DIR ${CMAKE_SOURCE_DIR}/data)
set(PZ80_APP_ID io.github.pz80.pz80)

# --- programs and the boot program ------------------------------------------------
set(PZ80_INSTALLED_PROGRAMS pz80-run pz80-disc pz80-pascal)
if(TARGET pz80)
  list(PREPEND PZ80_INSTALLED_PROGRAMS pz80)
endif()
install(TARGETS ${PZ80_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PZ80_PASCAL_COM} ${PZ80_CPM_COM} ${PZ80_BYE_COM} DESTINATION ${CMAKE_INSTALL_DATADIR}/pz80)

# --- the documents: the README, the copyright and the changelog ------------------------
# The maintainer is named once, here; the package's control file, its copyright and its
# changelog all take it from this setting.
set(PZ80_MAINTAINER "pz80 developers <pz80@example.org>" CACHE STRING
    "Maintainer of the Debian package: Name <address>")
set(PZ80_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/pz80)
configure_file(${PZ80_DATA_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
configure_file(${PZ80_DATA_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${PZ80_DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${PZ80_DOC_DIR}/docs FILES_MATCHING PATTERN "*.png")

# --- manual pages, made from each program's --help ----------------------------------
find_program(PZ80_HELP2MAN help2man)
find_program(PZ80_GZIP gzip)
if(PZ80_HELP2MAN AND PZ80_GZIP)
  set(pages)
  foreach(program ${PZ80_INSTALLED_PROGRAMS})
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${PZ80_HELP2MAN} --no-info --no-discard-stderr
              --include=${PZ80_DATA_DIR}/man/${program}.h2m --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${PZ80_GZIP} -n -9 -f ${page}
      DEPENDS ${program} ${PZ80_DATA_DIR}/man/${program}.h2m
      COMMENT "Manual page ${program}(1)"
      VERBATIM)
    list(APPEND pages ${page}.gz)
  endforeach()
  set(changelog ${CMAKE_BINARY_DIR}/doc/gz/changelog)
  add_custom_command(
    OUTPUT ${changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/doc/changelog ${changelog}
    COMMAND ${PZ80_GZIP} -n -9 -f ${changelog}
    DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
    COMMENT "changelog.gz"
    VERBATIM)
  add_custom_target(man_pages ALL DEPENDS ${pages} ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${PZ80_DOC_DIR})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man or gzip not found: no manual pages (Debian package help2man)")
endif()

# --- desktop entry, disc image type, icon, AppStream metainfo ---------------------
configure_file(${PZ80_DATA_DIR}/${PZ80_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${PZ80_APP_ID}.metainfo.xml @ONLY)
if(TARGET pz80)
  install(FILES ${PZ80_DATA_DIR}/pz80.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PZ80_DATA_DIR}/pz80-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
          RENAME pz80.xml)
  install(FILES ${CMAKE_BINARY_DIR}/${PZ80_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PZ80_DATA_DIR}/icons/pz80.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${PZ80_DATA_DIR}/icons/pz80-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME pz80.png)
  endforeach()
endif()

# --- the Debian package --------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pz80)
set(CPACK_PACKAGE_VENDOR "pz80")
set(CPACK_PACKAGE_CONTACT "${PZ80_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Z80 microcomputer emulator with a debugger, for the UCSD p-System")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "pz80 runs the Z80 versions of the UCSD p-System and small CP/M programs without
a real CP/M. Raw 8-inch disc images (IBM 3740: 77 tracks of 26 sectors of 128
bytes) are attached to four drives, a boot program is loaded, and the
program's BIOS and BDOS calls are served by the emulator.
.
The package holds the window with its debugger (pz80), the same machine in a
terminal for scripts (pz80-run), pz80-disc, which lists, reads and writes
files on p-System disc images, and pz80-pascal, which compiles and runs Pascal
sources with the p-System's own compiler from the shell.")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link against, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# --- tests of what is installed ----------------------------------------------------
# The package is made, unpacked with dpkg -x and its programs run from there.
if(TARGET pz80)
  set(PZ80_HAS_WINDOW 1)
else()
  set(PZ80_HAS_WINDOW 0)
endif()
add_test(NAME package_deb
         COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
                 ${PZ80_HAS_WINDOW} ${PZ80_TESTDATA_DIR})
set_tests_properties(package_deb PROPERTIES TIMEOUT 300 LABELS package
                     ENVIRONMENT "PZ80_CPACK=${CMAKE_CPACK_COMMAND}")
add_test(NAME appstream_metainfo
         COMMAND appstreamcli validate --no-net ${CMAKE_BINARY_DIR}/${PZ80_APP_ID}.metainfo.xml)
set_tests_properties(appstream_metainfo PROPERTIES LABELS package)
