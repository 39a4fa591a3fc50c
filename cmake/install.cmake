# Installing the game like a desktop game: the programs into games/ (Debian's place for games'
# programs), the data files beside them in share/pojedynek/, a menu entry, icons in the hicolor
# theme, AppStream metainfo and manual pages in section 6.
#   cmake --install BUILD --prefix /usr/local     (DESTDIR honoured)
# The programs find the data folder as ../share/pojedynek from their own folder, so a moved or
# unpacked tree works as well as an installed one.
include(GNUInstallDirs)

set(POJEDYNEK_INSTALL_GAMESDIR games CACHE STRING "Where the programs go, under the prefix")
set(POJEDYNEK_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/pojedynek)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The icons, made by the asset generator from the duel's art: the theme's sizes, and the 64x64
# one built into the window program.
set(POJEDYNEK_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(POJEDYNEK_ICON_SIZES 16 22 24 32 48 64 128 256)
set(POJEDYNEK_ICON_FILES ${POJEDYNEK_ICON_DIR}/window_icon.inc)
foreach(size ${POJEDYNEK_ICON_SIZES})
  list(APPEND POJEDYNEK_ICON_FILES ${POJEDYNEK_ICON_DIR}/${size}x${size}/apps/pojedynek.png)
endforeach()
add_custom_command(OUTPUT ${POJEDYNEK_ICON_FILES}
  COMMAND pojedynek-assets --icons ${POJEDYNEK_ICON_DIR}
  DEPENDS pojedynek-assets
  COMMENT "Drawing the icons")
add_custom_target(pojedynek-icons ALL DEPENDS ${POJEDYNEK_ICON_FILES})
if(TARGET pojedynek)
  target_sources(pojedynek PRIVATE ${CMAKE_SOURCE_DIR}/src/apps/window_icon.cpp
                                   ${POJEDYNEK_ICON_DIR}/window_icon.inc)
  target_include_directories(pojedynek PRIVATE ${POJEDYNEK_ICON_DIR})
  # The program is defined in another folder, so its generated icon needs the target's order.
  add_dependencies(pojedynek pojedynek-icons)
endif()

# Files with the version in them, and the manual pages compressed as Debian wants them.
set(POJEDYNEK_DIST ${CMAKE_SOURCE_DIR}/dist)
set(POJEDYNEK_DIST_OUT ${CMAKE_BINARY_DIR}/dist)
configure_file(${POJEDYNEK_DIST}/pojedynek.metainfo.xml.in
  ${POJEDYNEK_DIST_OUT}/org.example.pojedynek.metainfo.xml @ONLY)
set(POJEDYNEK_GZIPPED)
foreach(page pojedynek pojedynek-headless duelsim pojedynek-relay)
  configure_file(${POJEDYNEK_DIST}/man/${page}.6 ${POJEDYNEK_DIST_OUT}/${page}.6 @ONLY)
  list(APPEND POJEDYNEK_GZIPPED ${page}.6)
endforeach()
configure_file(${POJEDYNEK_DIST}/changelog ${POJEDYNEK_DIST_OUT}/changelog @ONLY)
list(APPEND POJEDYNEK_GZIPPED changelog)
set(POJEDYNEK_GZIP_FILES)
foreach(file ${POJEDYNEK_GZIPPED})
  add_custom_command(OUTPUT ${POJEDYNEK_DIST_OUT}/${file}.gz
    COMMAND gzip -9nfk ${file}
    WORKING_DIRECTORY ${POJEDYNEK_DIST_OUT}
    DEPENDS ${POJEDYNEK_DIST_OUT}/${file}
    COMMENT "Compressing ${file}")
  list(APPEND POJEDYNEK_GZIP_FILES ${POJEDYNEK_DIST_OUT}/${file}.gz)
endforeach()
add_custom_target(pojedynek-dist ALL DEPENDS ${POJEDYNEK_GZIP_FILES})

# The programs.
foreach(program pojedynek pojedynek-headless duelsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${POJEDYNEK_INSTALL_GAMESDIR})
  endif()
endforeach()

# The twelve data files, the notice of their fonts and that of the PC's character set.
include(${CMAKE_CURRENT_LIST_DIR}/data_manifest.cmake)
read_data_manifest(${CMAKE_SOURCE_DIR}/src/flow/data_manifest.inc POJEDYNEK_DATA_NAMES
                   POJEDYNEK_DATA_SUMS)
list(TRANSFORM POJEDYNEK_DATA_NAMES PREPEND data/ OUTPUT_VARIABLE POJEDYNEK_DATA_PATHS)
install(FILES ${POJEDYNEK_DATA_PATHS} data/FONTS-NOTICE.txt data/PC-FONT-NOTICE.txt
  DESTINATION ${POJEDYNEK_INSTALL_DATADIR})

# The desktop: menu entry, icons, metainfo, manual pages, copyright and changes.
install(FILES ${POJEDYNEK_DIST}/pojedynek.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${POJEDYNEK_ICON_SIZES})
  install(FILES ${POJEDYNEK_ICON_DIR}/${size}x${size}/apps/pojedynek.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${POJEDYNEK_DIST_OUT}/org.example.pojedynek.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(page pojedynek pojedynek-headless duelsim pojedynek-relay)
  install(FILES ${POJEDYNEK_DIST_OUT}/${page}.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endforeach()
install(FILES ${POJEDYNEK_DIST}/copyright ${POJEDYNEK_DIST_OUT}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pojedynek)

# The relay of the network duel (relay/, Node.js): its module in share/pojedynek/relay, the
# program a launcher in games/ that runs node on it (and finds the module beside its own
# folder, as the programs find their data), and a systemd unit for a server, written at install
# time with the program's path under the prefix of that install (make install, cpack).
set(POJEDYNEK_INSTALL_SYSTEMDDIR lib/systemd/system CACHE STRING
  "Where the relay's systemd unit goes, under the prefix")
install(FILES relay/main.mjs relay/relay.mjs relay/defaults.mjs relay/admission.mjs relay/links.mjs
  relay/cluster_table.mjs relay/store.mjs
  relay/ws_link.mjs relay/rooms.mjs relay/frames.mjs relay/words.mjs relay/ws.mjs
  DESTINATION ${POJEDYNEK_INSTALL_DATADIR}/relay)
install(PROGRAMS relay/pojedynek-relay DESTINATION ${POJEDYNEK_INSTALL_GAMESDIR})
install(CODE "
  file(READ \"${POJEDYNEK_DIST}/pojedynek-relay.service\" unit)
  string(REPLACE \"@POJEDYNEK_RELAY_PROGRAM@\"
         \"\${CMAKE_INSTALL_PREFIX}/${POJEDYNEK_INSTALL_GAMESDIR}/pojedynek-relay\" unit \"\${unit}\")
  file(WRITE \"${POJEDYNEK_DIST_OUT}/pojedynek-relay.service\" \"\${unit}\")
  file(READ \"${POJEDYNEK_DIST}/pojedynek-relay@.service\" unit)
  string(REPLACE \"@POJEDYNEK_RELAY_PROGRAM@\"
         \"\${CMAKE_INSTALL_PREFIX}/${POJEDYNEK_INSTALL_GAMESDIR}/pojedynek-relay\" unit \"\${unit}\")
  file(WRITE \"${POJEDYNEK_DIST_OUT}/pojedynek-relay@.service\" \"\${unit}\")
")
install(FILES ${POJEDYNEK_DIST_OUT}/pojedynek-relay.service ${POJEDYNEK_DIST_OUT}/pojedynek-relay@.service
  DESTINATION ${POJEDYNEK_INSTALL_SYSTEMDDIR})
