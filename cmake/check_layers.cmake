# The layer check: a source may include headers of its own layer and of the layers below it, never above.
# The layers, from the bottom: console, archive (with archive/formats), main.
#
#   cmake -DROOT=<source tree> [-DSTAMP=<file to touch when clean>] -P check_layers.cmake
#
# Lists every upward include and fails when there is one.
if(NOT ROOT)
  message(FATAL_ERROR "check_layers: ROOT is not set")
endif()

set(layers console archive main)
set(crossings "")
foreach(own IN LISTS layers)
  list(FIND layers ${own} own_rank)
  file(GLOB_RECURSE sources ${ROOT}/${own}/*.h ${ROOT}/${own}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](console|archive|main)/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
      string(REGEX REPLACE "/.*$" "" layer "${header}")
      list(FIND layers ${layer} rank)
      if(rank GREATER own_rank)
        file(RELATIVE_PATH where ${ROOT} ${source})
        list(APPEND crossings "  ${where} includes ${header}: ${own}/ may not include ${layer}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(crossings)
  list(JOIN crossings "\n" text)
  message(FATAL_ERROR "A layer is crossed (console <- archive <- main):\n${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
