# Installation and Debian packages (scripts/package.sh):
#   tk419        the program, its language files, the launcher, desktop entry and icon
#   tk419-bench  the simulated bench: oscilloscope driver library and GM528 simulator
# The program lies in a private folder; the simulated driver is found there beside it.
set(TK419_PRIVATE_DIR libexec/tk419)
set(TK419_SHARE_DIR share/tk419)

if(TARGET tk419)
  install(TARGETS tk419 RUNTIME DESTINATION ${TK419_PRIVATE_DIR} COMPONENT station)
  file(GLOB tk419_languages ${CMAKE_SOURCE_DIR}/resources/*.lng)
  install(FILES ${tk419_languages} DESTINATION ${TK419_SHARE_DIR}/Resource COMPONENT station)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/tk419.in ${CMAKE_BINARY_DIR}/packaging/tk419 @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/tk419 DESTINATION bin COMPONENT station)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/de.falkner.tk419.desktop DESTINATION share/applications
          COMPONENT station)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tk419.svg DESTINATION share/icons/hicolor/scalable/apps
          COMPONENT station)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/de.falkner.tk419.metainfo.xml DESTINATION share/metainfo
          COMPONENT station)
endif()
if(TARGET hs3simu AND TARGET gm528sim)
  install(TARGETS hs3simu LIBRARY DESTINATION ${TK419_PRIVATE_DIR} COMPONENT bench)
  install(TARGETS gm528sim RUNTIME DESTINATION ${TK419_PRIVATE_DIR} COMPONENT bench)
  # The simulated MES client and the maker of the sample parameter workbook.
  foreach(tool vegasim make_sample_params)
    if(TARGET ${tool})
      install(TARGETS ${tool} RUNTIME DESTINATION ${TK419_PRIVATE_DIR} COMPONENT bench)
    endif()
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/packaging/tk419-bench.in ${CMAKE_BINARY_DIR}/packaging/tk419-bench @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/tk419-bench DESTINATION bin COMPONENT bench)
endif()

# Debian wants compressed manual pages, and a copyright file and a compressed
# changelog in every package's doc folder.
function(tk419_install_gzipped source destination component)
  get_filename_component(folder ${destination} DIRECTORY)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}\")
execute_process(COMMAND sh -c \"gzip -9n < '${source}' > '\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}'\")"
          COMPONENT ${component})
endfunction()
tk419_install_gzipped(${CMAKE_SOURCE_DIR}/packaging/tk419.1 share/man/man1/tk419.1.gz station)
tk419_install_gzipped(${CMAKE_SOURCE_DIR}/packaging/tk419-bench.1 share/man/man1/tk419-bench.1.gz bench)
foreach(component station bench)
  set(package tk419)
  if(component STREQUAL "bench")
    set(package tk419-bench)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/${package} COMPONENT ${component})
  tk419_install_gzipped(${CMAKE_SOURCE_DIR}/packaging/changelog share/doc/${package}/changelog.gz ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tk419)
set(CPACK_PACKAGE_VENDOR "falkner elektronik")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "falkner elektronik <tk419@falkner-elektronik.de>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL station bench)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the shared-library scan (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_STATION_PACKAGE_NAME tk419)
# Qt SQL's drivers are plugins loaded at run time, which the library scan cannot
# see: the series database needs the SQLite driver; the PostgreSQL one only for
# a plant server. Both are added to what the scan finds.
set(CPACK_DEBIAN_STATION_PACKAGE_DEPENDS "libqt5sql5-sqlite")
set(CPACK_DEBIAN_STATION_PACKAGE_RECOMMENDS "libqt5sql5-psql")
set(CPACK_DEBIAN_STATION_PACKAGE_SUGGESTS tk419-bench)
set(CPACK_DEBIAN_BENCH_PACKAGE_NAME tk419-bench)
set(CPACK_DEBIAN_BENCH_PACKAGE_DEPENDS "tk419 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_BENCH_PACKAGE_ENHANCES tk419)
set(CPACK_COMPONENT_STATION_DESCRIPTION "operating program of the TK 419 characteristic-curve tracer
Test station software for high-voltage components: drives the GM528 test set
on a serial line, records current and voltage with a two-channel USB
oscilloscope, shows each record live as a U/I picture and builds the reverse
and forward characteristic curves.")
set(CPACK_COMPONENT_BENCH_DESCRIPTION "simulated bench for the TK 419 operating program
A simulated oscilloscope driver library and a GM528 test-set simulator on a
pseudo-terminal, sharing one bench state, so that the TK 419 program can be
run and tried without the instruments.")
include(CPack)
