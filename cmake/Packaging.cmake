# Install rules and the .deb / .rpm packages (CPack).
#
#   cmake --install build [--prefix DIR] [--strip]   installs under DIR (default /usr/local)
#   cmake --build build --target package             writes build/<name>_<version>-1_<arch>.deb
#                                                    and build/<name>-<version>-1.<arch>.rpm
#
# The packages install under /usr with a stripped executable. The package name is the
# identity's package name; the desktop entry, AppStream metadata and icons are named after the
# bundle identifier, which itself ends in ".desktop" (hence the entry's doubled suffix).

include(GNUInstallDirs)

set(TOLVI_PACKAGE_NAME tolvi-pro-desktop)
set(TOLVI_APP_ID com.quenvar.tolvipro.desktop)
set(TOLVI_PACKAGE_CONTACT "Quenvar LLC <support@tolvi.pro>"
    CACHE STRING "Maintainer of the .deb / packager of the .rpm: \"Name <address>\"")
set(TOLVI_PACKAGE_RELEASE 1)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${TOLVI_PACKAGE_NAME})

# Man page and Debian changelog are installed gzip-compressed without name or time stamp
# (gzip -n), so the same sources give the same bytes.
configure_file(${packaging_dir}/changelog.Debian.in ${packaging_out}/changelog.Debian @ONLY)
configure_file(${packaging_dir}/changelog.rpm.in ${packaging_out}/changelog.rpm @ONLY)
set(compressed)
foreach(pair IN ITEMS "${packaging_dir}/tolvi-pro.1|tolvi-pro.1.gz"
                      "${packaging_out}/changelog.Debian|changelog.Debian.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 input)
  list(GET pair 1 output)
  add_custom_command(
    OUTPUT ${packaging_out}/${output}
    COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${input} ${packaging_out}/${output}
    DEPENDS ${input}
    VERBATIM)
  list(APPEND compressed ${packaging_out}/${output})
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${compressed})

install(TARGETS tolvi-pro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/${TOLVI_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/${TOLVI_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(icon_sizes 16 32 48 64 128 256 512)
foreach(size IN LISTS icon_sizes)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/hicolor/${size}x${size}/apps/${TOLVI_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${packaging_out}/tolvi-pro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_dir}/copyright ${packaging_out}/changelog.Debian.gz
        DESTINATION ${doc_dir})
install(FILES ${packaging_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${TOLVI_PACKAGE_NAME})

# CPack: both packages carry exactly the files above.
set(CPACK_GENERATOR DEB RPM)
set(CPACK_PACKAGE_NAME ${TOLVI_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quenvar LLC")
set(CPACK_PACKAGE_CONTACT "${TOLVI_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tolvi PRO web application in a desktop window")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${packaging_dir}/description.txt)
# Read here: CPack's own reading of the file escapes it for XML ("'" becomes "&apos;").
file(READ ${CPACK_PACKAGE_DESCRIPTION_FILE} CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGE_HOMEPAGE_URL "https://app.tolvi.pro/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TOLVI_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE ${TOLVI_PACKAGE_RELEASE})
set(CPACK_RPM_PACKAGE_LICENSE "Proprietary")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Internet")
set(CPACK_RPM_CHANGELOG_FILE ${packaging_out}/changelog.rpm)
# No /usr/lib/.build-id links: the package holds the same files as the .deb.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none")
# Directories that belong to the system's own packages are not claimed by this one.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/applications /usr/share/metainfo /usr/share/man /usr/share/man/man1
    /usr/share/icons /usr/share/icons/hicolor /usr/share/lintian /usr/share/lintian/overrides)
foreach(size IN LISTS icon_sizes)
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
       /usr/share/icons/hicolor/${size}x${size} /usr/share/icons/hicolor/${size}x${size}/apps)
endforeach()

include(CPack)
