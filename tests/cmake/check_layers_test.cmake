# The layer check on small trees: every upward include is refused and named, downward ones pass.
#
#   cmake -DCHECK=<cmake/check_layers.cmake> -DWORK=<scratch directory> -P check_layers_test.cmake
file(REMOVE_RECURSE ${WORK})

# Writes a tree with one source per layer, each including what `includes_<layer>` names.
function(make_tree root console_includes archive_includes main_includes)
  file(WRITE ${root}/console/screen.h "#pragma once\n${console_includes}\n")
  file(WRITE ${root}/archive/formats/wad.cpp "${archive_includes}\nint wad;\n")
  file(WRITE ${root}/main/run.cpp "${main_includes}\nint run;\n")
endfunction()

function(run_check root expect_ok)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "the check refused a clean tree ${root}:\n${err}")
  endif()
  if(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with an upward include: ${root}")
  endif()
  set(check_output "${err}" PARENT_SCOPE)
endfunction()

# Each layer includes its own and the ones below it.
make_tree(${WORK}/clean
  "#include <cstdint>\n#include \"console/keys.h\""
  "#include \"archive/formats/format.h\"\n#include \"archive/veskfs.h\"\n#include \"console/console.h\""
  "#include \"main/main.h\"\n#include \"archive/veskfs.h\"\n#include \"console/console.h\"")
run_check(${WORK}/clean TRUE)

# Upward includes, in both spellings and with blanks after the hash: each one named.
make_tree(${WORK}/crossed
  "#include \"archive/veskfs.h\"\n#  include <main/main.h>"
  "#include \"main/commands.h\""
  "#include \"archive/veskfs.h\"")
run_check(${WORK}/crossed FALSE)
foreach(expected
    "console/screen.h includes archive/veskfs.h"
    "console/screen.h includes main/main.h"
    "archive/formats/wad.cpp includes main/commands.h")
  string(FIND "${check_output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not name \"${expected}\":\n${check_output}")
  endif()
endforeach()
string(FIND "${check_output}" "main/run.cpp" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the check refused main/ including archive/:\n${check_output}")
endif()
file(REMOVE_RECURSE ${WORK})
