# tovrak-mount: the archive as a read-only FUSE file system, a program and a package of its own. The core
# program does not depend on libfuse3; where it is missing (Debian: libfuse3-dev) the mount is not built.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(FUSE3 QUIET IMPORTED_TARGET fuse3)
endif()
if(NOT FUSE3_FOUND)
  message(STATUS "tovrak-mount is not built: libfuse3 is missing (pkg-config fuse3; Debian: libfuse3-dev)")
  set(TOVRAK_MOUNT OFF)
  return()
endif()
set(TOVRAK_MOUNT ON)

file(GLOB MOUNT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/mount/*.cpp)
list(REMOVE_ITEM MOUNT_SOURCES ${CMAKE_SOURCE_DIR}/mount/entry.cpp)
add_library(tovrak_mount STATIC ${MOUNT_SOURCES})
target_link_libraries(tovrak_mount PUBLIC tovrak_archive PkgConfig::FUSE3)
target_compile_options(tovrak_mount PRIVATE ${TOVRAK_STRICT_WARNINGS})
target_compile_definitions(tovrak_mount PRIVATE TOVRAK_MOUNT_VERSION="${PROJECT_VERSION}")
add_executable(tovrak-mount ${CMAKE_SOURCE_DIR}/mount/entry.cpp)
target_link_libraries(tovrak-mount PRIVATE tovrak_mount)
target_compile_options(tovrak-mount PRIVATE ${TOVRAK_STRICT_WARNINGS})

if(TOVRAK_TESTS)
  # Mounts real and built archives: needs /dev/fuse and fusermount3, and says so where they are missing.
  file(GLOB MOUNT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/mount/*.cpp)
  add_executable(tovrak_mount_tests ${MOUNT_TEST_SOURCES})
  target_link_libraries(tovrak_mount_tests PRIVATE tovrak_fixtures GTest::gtest GTest::gtest_main)
  target_compile_definitions(tovrak_mount_tests PRIVATE
    TOVRAK_BINARY="$<TARGET_FILE:tovrak>" TOVRAK_MOUNT_BINARY="$<TARGET_FILE:tovrak-mount>")
  add_dependencies(tovrak_mount_tests tovrak tovrak-mount)
  gtest_discover_tests(tovrak_mount_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
