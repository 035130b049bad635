# The layer check: a source may include headers of its own folder and of the folders cmake/layers.cmake
# says it uses, never others. Besides:
# - no program source includes the tests (tests/...) or a header by a path that climbs out (../);
# - a format (archive/formats/) includes only the other files of archive/formats/, archive/veskfs.h,
#   archive/stream.h, archive/path_split.h, plan/plan.h, plan/fields.h, and the standard library and system
#   headers (<...>): a format reads its archive through the stream, fills the archive object and the layout
#   plan a writer works from, and prints, extracts and draws nothing.
#
#   cmake -DROOT=<source tree> [-DSTAMP=<file to touch when clean>] -P check_layers.cmake
#
# Lists every include that breaks a rule and fails when there is one.
if(NOT ROOT)
  message(FATAL_ERROR "check_layers: ROOT is not set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

set(format_may_include
    "^(archive/formats/[^/]+|archive/veskfs\\.h|archive/stream\\.h|archive/path_split\\.h|plan/(plan|fields)\\.h)$")
set(crossings "")
foreach(own IN LISTS TOVRAK_LAYERS)
  file(GLOB_RECURSE sources ${ROOT}/${own}/*.h ${ROOT}/${own}/*.cpp)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH where ${ROOT} ${source})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*[\">]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">].*$" "\\1" quote "${line}")
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
      if(header MATCHES "^tests/")
        list(APPEND crossings "  ${where} includes ${header}: the program may not include the tests")
        continue()
      endif()
      if(header MATCHES "(^|/)\\.\\.(/|$)")
        list(APPEND crossings "  ${where} includes ${header}: headers are named from the tree's root, not by ../")
        continue()
      endif()
      string(REGEX REPLACE "/.*$" "" layer "${header}")
      list(FIND TOVRAK_LAYERS ${layer} known)
      list(FIND TOVRAK_USES_${own} ${layer} used)
      if(known GREATER -1 AND NOT layer STREQUAL own AND used EQUAL -1)
        list(APPEND crossings "  ${where} includes ${header}: ${own}/ may not include ${layer}/")
        continue()
      endif()
      if(where MATCHES "^archive/formats/" AND (known GREATER -1 OR quote STREQUAL "\"")
         AND NOT header MATCHES "${format_may_include}")
        set(rule "a format includes only archive/formats/, archive/{veskfs,stream,path_split}.h, plan/{plan,fields}.h and <...>")
        list(APPEND crossings "  ${where} includes ${header}: ${rule}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(crossings)
  set(arrows "")
  foreach(own IN LISTS TOVRAK_LAYERS)
    list(JOIN TOVRAK_USES_${own} " " uses)
    list(APPEND arrows "  ${own}/ -> ${uses}")
  endforeach()
  list(JOIN crossings "\n" text)
  list(JOIN arrows "\n" drawn)
  message(FATAL_ERROR "An include breaks the layers:\n${text}\nThe folders and what each may include:\n${drawn}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
