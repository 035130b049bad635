# Install rules and packaging.
#
#   cmake --install build/default --prefix /usr/local     # bin/tovrak, share/man/man1/tovrak.1.gz, the
#                                                          # bash completion, share/doc/tovrak
#   cpack --config build/default/CPackConfig.cmake -B dist # dist/tovrak_<version>_<arch>.deb, and where the
#                                                          # mount is built dist/tovrak-mount_<version>_<arch>.deb
include(GNUInstallDirs)

# The manual page and the changelog go out compressed, as Debian wants them, without a name or a time
# inside, so that the same sources give the same package.
find_program(TOVRAK_GZIP gzip REQUIRED)
set(TOVRAK_DOC_OUT ${CMAKE_BINARY_DIR}/doc)
add_custom_command(
  OUTPUT ${TOVRAK_DOC_OUT}/tovrak.1.gz ${TOVRAK_DOC_OUT}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRAK_DOC_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/doc/tovrak.1 ${CMAKE_SOURCE_DIR}/doc/changelog ${TOVRAK_DOC_OUT}
  COMMAND ${TOVRAK_GZIP} -9nf ${TOVRAK_DOC_OUT}/tovrak.1 ${TOVRAK_DOC_OUT}/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/tovrak.1 ${CMAKE_SOURCE_DIR}/doc/changelog
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(compressed_docs ALL DEPENDS ${TOVRAK_DOC_OUT}/tovrak.1.gz ${TOVRAK_DOC_OUT}/changelog.gz)

# Two packages from one build: tovrak (the component of that name) and, where libfuse3 is installed,
# tovrak-mount (the component mount), each with its manual page, copyright and changelog.
install(TARGETS tovrak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tovrak)
install(FILES ${TOVRAK_DOC_OUT}/tovrak.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tovrak)
install(FILES ${CMAKE_SOURCE_DIR}/completion/tovrak DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        COMPONENT tovrak)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${TOVRAK_DOC_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT tovrak)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright COMPONENT tovrak)
set(CPACK_COMPONENTS_ALL tovrak)
if(TARGET tovrak-mount)
  add_custom_command(
    OUTPUT ${TOVRAK_DOC_OUT}/tovrak-mount.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRAK_DOC_OUT}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/doc/tovrak-mount.1 ${TOVRAK_DOC_OUT}
    COMMAND ${TOVRAK_GZIP} -9nf ${TOVRAK_DOC_OUT}/tovrak-mount.1
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/tovrak-mount.1
    COMMENT "Compressing the mount's manual page")
  add_custom_target(compressed_mount_docs ALL DEPENDS ${TOVRAK_DOC_OUT}/tovrak-mount.1.gz)
  set(mount_doc ${CMAKE_INSTALL_DATADIR}/doc/tovrak-mount)
  install(TARGETS tovrak-mount RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mount)
  install(FILES ${TOVRAK_DOC_OUT}/tovrak-mount.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT mount)
  install(FILES ${TOVRAK_DOC_OUT}/changelog.gz DESTINATION ${mount_doc} COMPONENT mount)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${mount_doc} RENAME copyright COMPONENT mount)
  list(APPEND CPACK_COMPONENTS_ALL mount)
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tovrak")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tovrak team")
# The team has no mail address of its own yet: a reserved domain that no mail can reach says so.
set(CPACK_PACKAGE_CONTACT "Tovrak team <tovrak@tovrak.invalid>")
# Each package's description begins with its own summary line: CPack's one summary, which it would put
# before both, is left unset.
set(TOVRAK_SUMMARY "lists and extracts the files stored in old game archives")
# The formats are counted and named as README's opening does, which the format table's test holds to the
# table, so that a new format is written into the description without being spelled here again.
file(READ ${CMAKE_SOURCE_DIR}/README.md _tovrak_readme LIMIT 4096)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
if(NOT _tovrak_readme MATCHES "stored files of ([a-z-]+) old game-archive formats \\(([^)]+)\\)")
  message(FATAL_ERROR "README.md's opening must say 'Lists and extracts the stored files of COUNT old "
                      "game-archive formats (TITLES)': the package description takes the formats from it")
endif()
set(_tovrak_count "${CMAKE_MATCH_1}")
string(REGEX REPLACE "[ \n]+" " " _tovrak_titles "${CMAKE_MATCH_2}")
set(_tovrak_text "Tovrak recognises ${_tovrak_count} game-archive formats (${_tovrak_titles}), writes their \
directories into text files and extracts the stored files by name, by pattern or from a list. Without a \
command it opens a full-screen browser over the archive's directory. It also unpacks an archive whole with \
a manifest and builds one again from it.")
# Debian wants the lines of a description within 80 columns: broken between words at 72.
set(CPACK_PACKAGE_DESCRIPTION "")
set(_tovrak_line "")
string(REPLACE " " ";" _tovrak_words "${_tovrak_text}")
foreach(word IN LISTS _tovrak_words)
  string(LENGTH "${_tovrak_line} ${word}" _tovrak_len)
  if(_tovrak_line STREQUAL "")
    set(_tovrak_line "${word}")
  elseif(_tovrak_len GREATER 72)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "${_tovrak_line}\n")
    set(_tovrak_line "${word}")
  else()
    string(APPEND _tovrak_line " ${word}")
  endif()
endforeach()
string(APPEND CPACK_PACKAGE_DESCRIPTION "${_tovrak_line}")
# The tests read it back, to hold it to the format table.
file(WRITE ${CMAKE_BINARY_DIR}/package_description.txt "${CPACK_PACKAGE_DESCRIPTION}\n")
if(TARGET tovrak_tests)
  target_compile_definitions(tovrak_tests PRIVATE
    TOVRAK_PACKAGE_DESCRIPTION="${CMAKE_BINARY_DIR}/package_description.txt")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_TOVRAK_PACKAGE_NAME "tovrak")
set(CPACK_DEBIAN_TOVRAK_DESCRIPTION "${TOVRAK_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_MOUNT_PACKAGE_NAME "tovrak-mount")
set(CPACK_DEBIAN_MOUNT_DESCRIPTION "mounts old game archives as read-only file systems
tovrak-mount shows every entry of a game archive of one of Tovrak's
formats (WAD, PAK, GRP, LBX, VOL and the others) as a read-only file below
a mount point, under the path that 'tovrak ARCHIVE X DIR' gives it, so
that grep, diff, image viewers and file managers work on them without
unpacking. It uses FUSE; fusermount3 -u unmounts.")
set(CPACK_DEBIAN_MOUNT_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps (from dpkg-dev) gives exact minimum versions. Without it name the four runtime libraries,
# the C library no older than the one built against, which is a safe if strict bound.
find_program(TOVRAK_DPKG_SHLIBDEPS dpkg-shlibdeps)
# The mount unmounts with fusermount3, from fuse3; its library comes from the libraries' own depends.
set(CPACK_DEBIAN_MOUNT_PACKAGE_DEPENDS "fuse3")
if(TOVRAK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  execute_process(COMMAND getconf GNU_LIBC_VERSION OUTPUT_VARIABLE _tovrak_libc ERROR_QUIET)
  if(_tovrak_libc MATCHES "([0-9]+\\.[0-9]+)")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${CMAKE_MATCH_1}), libgcc-s1, libstdc++6, zlib1g")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, zlib1g")
  endif()
  set(CPACK_DEBIAN_MOUNT_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, libfuse3-3, fuse3")
endif()

include(CPack)

if(TOVRAK_TESTS)
  # Builds the .deb, installs it with dpkg, runs the installed program, removes the package again.
  # Needs root and dpkg; an instrumented build is not worth packaging.
  add_test(NAME Package.DebianPackageInstallsRunsAndRemoves
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/package/deb_test.sh
      ${CMAKE_BINARY_DIR} ${SAMPLES_DIR}/sample.wad ${PROJECT_VERSION} ${CMAKE_CPACK_COMMAND}
      $<TARGET_FILE:tovrak> $<BOOL:${TOVRAK_SANITIZE}>)
  set_tests_properties(Package.DebianPackageInstallsRunsAndRemoves PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 120 RESOURCE_LOCK tovrak_dpkg)

  # Lists real WADs with GL, extracts them with EF and compares every file with the WAD's own directory.
  add_executable(tovrak_roundtrip_tests ${CMAKE_SOURCE_DIR}/tests/package/roundtrip_test.cpp)
  target_link_libraries(tovrak_roundtrip_tests PRIVATE tovrak_fixtures GTest::gtest GTest::gtest_main)
  target_compile_definitions(tovrak_roundtrip_tests PRIVATE TOVRAK_BINARY="$<TARGET_FILE:tovrak>")
  add_dependencies(tovrak_roundtrip_tests tovrak)
  gtest_discover_tests(tovrak_roundtrip_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
