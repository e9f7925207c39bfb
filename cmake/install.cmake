# Installing the door, in one of two layouts:
#   component "tree": make install, a self-contained tree under the prefix (/opt/kestrova):
#     the programs, the wrapper, the settings and the screens in it, bin/ with the adapters,
#     hosts/ with an entry for each BBS package, nodes/, files/ and log/, share/man/;
#   component "deb": the Debian package, with the prefix "/": the programs and the adapters
#     under /usr/lib/kestrova, the wrapper on /usr/bin, the screens and the settings in
#     /etc/kestrova, the host entries in /usr/share/kestrova/hosts, manual pages; what the
#     door writes lies under /var/lib/kestrova and /var/log/kestrova, made by its postinst.
set(KESTROVA_PROGRAMS kestrova_exe view_ovl pellquin setup_program)
set(KESTROVA_SCREENS docs/starting-files/KESTROVA.BBS docs/starting-files/KESTROVA.SCR
                     docs/starting-files/KESTROVA.HLP)
file(GLOB KESTROVA_ADAPTERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/archivers/*)
# The shell libraries the adapters read: files beside them, not programs.
set(KESTROVA_ADAPTER_LIBRARIES archivers/adapter-lib.sh archivers/adapter-general.sh)
list(REMOVE_ITEM KESTROVA_ADAPTERS ${CMAKE_SOURCE_DIR}/archivers/adapter-lib.sh
                                   ${CMAKE_SOURCE_DIR}/archivers/adapter-general.sh)
set(KESTROVA_MANUALS kestrova-door.1 KESTROVA.EXE.1 PELLQUIN.EXE.1 kestrova-setup.1)
set(EXECUTABLE OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# ---------------------------------------------------------------- the self-contained tree
install(TARGETS ${KESTROVA_PROGRAMS} RUNTIME DESTINATION . COMPONENT tree)
install(PROGRAMS ${KESTROVA_ADAPTERS} DESTINATION bin COMPONENT tree)
install(FILES ${KESTROVA_ADAPTER_LIBRARIES} DESTINATION bin COMPONENT tree)
install(PROGRAMS scripts/kestrova-door DESTINATION . COMPONENT tree)
list(TRANSFORM KESTROVA_MANUALS PREPEND packaging/man/ OUTPUT_VARIABLE KESTROVA_MANUAL_FILES)
install(FILES ${KESTROVA_MANUAL_FILES} DESTINATION share/man/man1 COMPONENT tree)
install(DIRECTORY DESTINATION nodes COMPONENT tree)
install(DIRECTORY DESTINATION files COMPONENT tree)
install(DIRECTORY DESTINATION log COMPONENT tree)
# The sysop's own files are laid only where there are none yet; the host entries name the
# wrapper where this tree has it.
install(CODE "
  set(tree \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  foreach(screen ${KESTROVA_SCREENS} packaging/kestrova-door.conf)
    get_filename_component(name \${screen} NAME)
    if(NOT EXISTS \"\${tree}/\${name}\")
      file(INSTALL \"${CMAKE_SOURCE_DIR}/\${screen}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
    endif()
  endforeach()
  file(GLOB_RECURSE entries RELATIVE \"${CMAKE_SOURCE_DIR}/packaging/hosts\" \"${CMAKE_SOURCE_DIR}/packaging/hosts/*\")
  foreach(entry \${entries})
    file(READ \"${CMAKE_SOURCE_DIR}/packaging/hosts/\${entry}\" text)
    string(REPLACE \"/usr/bin/kestrova-door\" \"\${CMAKE_INSTALL_PREFIX}/kestrova-door\" text \"\${text}\")
    string(REPLACE \"/usr/share/kestrova/hosts\" \"\${CMAKE_INSTALL_PREFIX}/hosts\" text \"\${text}\")
    string(REPLACE \"/etc/kestrova\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
    message(STATUS \"Installing: \${tree}/hosts/\${entry}\")
    file(WRITE \"\${tree}/hosts/\${entry}\" \"\${text}\")
    if(\"\${entry}\" MATCHES \"/kestrova-[a-z]+$\")
      file(CHMOD \"\${tree}/hosts/\${entry}\" PERMISSIONS ${EXECUTABLE})
    endif()
  endforeach()
" COMPONENT tree)

# ---------------------------------------------------------------- the Debian package
install(TARGETS ${KESTROVA_PROGRAMS} RUNTIME DESTINATION usr/lib/kestrova COMPONENT deb)
install(PROGRAMS ${KESTROVA_ADAPTERS} DESTINATION usr/lib/kestrova/bin COMPONENT deb)
install(FILES ${KESTROVA_ADAPTER_LIBRARIES} DESTINATION usr/lib/kestrova/bin COMPONENT deb)
install(PROGRAMS scripts/kestrova-door DESTINATION usr/lib/kestrova COMPONENT deb)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin\")
  file(CREATE_LINK ../lib/kestrova/kestrova-door \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin/kestrova-door\" SYMBOLIC)
" COMPONENT deb)
install(FILES ${KESTROVA_SCREENS} packaging/kestrova-door.conf DESTINATION etc/kestrova COMPONENT deb)
install(FILES packaging/debian/logrotate DESTINATION etc/logrotate.d RENAME kestrova COMPONENT deb)
install(DIRECTORY packaging/hosts/ DESTINATION usr/share/kestrova/hosts COMPONENT deb
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        REGEX "/kestrova-[a-z]+$" PERMISSIONS ${EXECUTABLE})
install(FILES packaging/debian/copyright DESTINATION usr/share/doc/kestrova COMPONENT deb)
# Manual pages and the changelog go in gzip-compressed, as Debian keeps them.
foreach(page ${KESTROVA_MANUALS} changelog)
  if(page STREQUAL "changelog")
    set(source ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
    set(where usr/share/doc/kestrova)
  else()
    set(source ${CMAKE_SOURCE_DIR}/packaging/man/${page})
    set(where usr/share/man/man1)
  endif()
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${source} > ${CMAKE_BINARY_DIR}/packaging/${name}.gz
    DEPENDS ${source})
  list(APPEND KESTROVA_COMPRESSED ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${name}.gz DESTINATION ${where} COMPONENT deb)
endforeach()
add_custom_target(kestrova_compressed_docs ALL DEPENDS ${KESTROVA_COMPRESSED})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
# Only the package's component, laid from the root.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};kestrova;deb;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrova maintainers <maintainers@kestrova.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door to look inside archives before downloading them")
set(CPACK_PACKAGE_DESCRIPTION "Kestrova is a door that a bulletin-board system starts for a caller.
The caller names an archive of the board's file area (ARC, PAK, ZIP, ZOO,
LZH and self-extracting LZH, ARJ, RAR, 7-Zip, tar), sees its catalogue,
reads text members, marks members and downloads them by X, Y or Zmodem,
within the time and download limits the board grants. It runs under
Synchronet, Mystic, ENiGMA 1/2, WWIV, Talisman, Maximus NG and Magicka,
from inetd or a systemd socket, and on serial lines.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the adapters run, the transfers, and the two libraries the door loads when it needs them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adduser, arc, arj, jlha-utils, lhasa, libarchive13, libtelnet2, lrzsz, unar, unzip, zip, gawk | mawk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm
    ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
