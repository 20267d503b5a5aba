# Installation as a desktop application and the Debian package built from it with CPack.
# `cmake --install build --prefix P` gives P/bin/tavelo-admin, its desktop entry, its icon in the
# hicolor theme and its AppStream metadata; `cpack -G DEB` in build/ packs the same tree for /usr.
# The local backend stays a tool of the source tree and is never installed.

include(GNUInstallDirs)

set(TAVELO_APP_ID com.tavelo.admin)
set(TAVELO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TAVELO_ICON_SVG ${TAVELO_PACKAGING_DIR}/tavelo-admin.svg)
set(TAVELO_ICON_SIZES 16 22 24 32 48 64 128 256 512)

# Every library comes from the system: no $ORIGIN search path in the installed program.
set_target_properties(tavelo-admin PROPERTIES INSTALL_RPATH "")
install(TARGETS tavelo-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TAVELO_PACKAGING_DIR}/tavelo-admin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Our own terms, and the licence of the icon font the program carries.
install(FILES ${TAVELO_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavelo-admin)

configure_file(${TAVELO_PACKAGING_DIR}/${TAVELO_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${TAVELO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${TAVELO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: the SVG as drawn, and PNGs rendered from it at build time for desktops and menus
# that do not scale SVG themselves.
install(FILES ${TAVELO_ICON_SVG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(_tavelo_icon_pngs)
foreach(size IN LISTS TAVELO_ICON_SIZES)
    set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/tavelo-admin.png)
    add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${TAVELO_ICON_SVG}
        DEPENDS ${TAVELO_ICON_SVG}
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM)
    list(APPEND _tavelo_icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(tavelo_icons ALL DEPENDS ${_tavelo_icon_pngs})

# Debian package. Runtime dependencies: the shared libraries' packages as dpkg-shlibdeps finds
# them, plus what the console loads by name at run time and shlibdeps cannot see: the QML
# modules its views import (and the modules those import), the fonts for Arabic text and
# emoji, and Qt's Arabic translations. The Secret Service provider holds the service key; the
# console does not start without one. xdg-utils hands the route to the map application or the
# browser. tests/install checks the QML list against the sources.
set(TAVELO_DEB_RUNTIME_DEPENDS
    qml6-module-qtqml
    qml6-module-qtqml-models
    qml6-module-qtqml-workerscript
    qml6-module-qtquick
    qml6-module-qtquick-controls
    qml6-module-qtquick-templates
    qml6-module-qtquick-layouts
    qml6-module-qtquick-window
    fonts-noto-core
    fonts-noto-color-emoji
    qt6-translations-l10n
    xdg-utils
    "gnome-keyring | libkf5wallet-bin")
list(JOIN TAVELO_DEB_RUNTIME_DEPENDS ", " _tavelo_deb_depends)

set(CPACK_PACKAGE_NAME tavelo-admin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavelo")
set(CPACK_PACKAGE_CONTACT "Tavelo maintainers <maintainers@tavelo.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "staff console of the restaurant's online ordering")
set(CPACK_PACKAGE_DESCRIPTION
    "Desktop console, in Arabic, for the staff of one restaurant: live order tickets, the menu with its pictures, the finished orders and the offers link. Its data lives in a hosted Supabase project.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_tavelo_deb_depends}")
# The desktop's own file dialog for menu pictures.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-gtk-platformtheme)
include(CPack)

if(TAVELO_DEFAULT_URL STREQUAL "" OR TAVELO_DEFAULT_ANON_KEY STREQUAL "")
    message(STATUS "Installation defaults are empty: an installed console needs its connection "
                   "settings before it can reach a project (see README).")
endif()
