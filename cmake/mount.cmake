# tovrak-mount (mount/) needs libfuse3; the core program does not. Where libfuse3 is missing (Debian:
# libfuse3-dev, found through pkg-config) the folder is left out of the build, its tests with it.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(FUSE3 QUIET IMPORTED_TARGET fuse3)
endif()
if(NOT FUSE3_FOUND)
  message(STATUS "tovrak-mount is not built: libfuse3 is missing (pkg-config fuse3; Debian: libfuse3-dev)")
  set(TOVRAK_SKIP_mount ON)
endif()

# After the folders' libraries: what the mount's library needs besides its folders.
function(tovrak_mount_links)
  if(TARGET tovrak_mount)
    target_link_libraries(tovrak_mount PUBLIC PkgConfig::FUSE3)
    target_compile_definitions(tovrak_mount PRIVATE TOVRAK_MOUNT_VERSION="${PROJECT_VERSION}")
  endif()
endfunction()
