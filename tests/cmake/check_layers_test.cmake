# The layer check on small trees: every upward include is refused and named, downward ones pass; so are
# includes of the tests and by ../ anywhere in the program, and includes in a format beyond what a format
# may use.
#
#   cmake -DCHECK=<cmake/check_layers.cmake> -DWORK=<scratch directory> -P check_layers_test.cmake
file(REMOVE_RECURSE ${WORK})

# Writes a tree with one source per layer and one format, each including what its argument names.
function(make_tree root console_includes archive_includes format_includes main_includes)
  file(WRITE ${root}/console/screen.h "#pragma once\n${console_includes}\n")
  file(WRITE ${root}/archive/extract.cpp "${archive_includes}\nint extract;\n")
  file(WRITE ${root}/archive/formats/wad.cpp "${format_includes}\nint wad;\n")
  file(WRITE ${root}/main/run.cpp "${main_includes}\nint run;\n")
endfunction()

function(run_check root expect_ok)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "the check refused a clean tree ${root}:\n${err}")
  endif()
  if(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with a refused include: ${root}")
  endif()
  set(check_output "${err}" PARENT_SCOPE)
endfunction()

# Checks that the output names each of the "FILE includes HEADER" texts given.
function(expect_named)
  foreach(expected IN LISTS ARGN)
    string(FIND "${check_output}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the check did not name \"${expected}\":\n${check_output}")
    endif()
  endforeach()
endfunction()

# Each layer includes its own and the ones below it; a format its own kind, the archive object, the stream,
# the layout plan and system headers.
make_tree(${WORK}/clean
  "#include <cstdint>\n#include \"console/keys.h\""
  "#include \"archive/formats/table.h\"\n#include \"archive/veskfs.h\"\n#include \"console/console.h\""
  "#include \"archive/formats/format.h\"\n#include \"archive/veskfs.h\"\n#include \"archive/stream.h\"\n#include \"plan/plan.h\"\n#include <sys/stat.h>\n#include <cstring>"
  "#include \"main/main.h\"\n#include \"archive/veskfs.h\"\n#include \"console/console.h\"")
run_check(${WORK}/clean TRUE)

# Upward includes, in both spellings and with blanks after the hash: each one named.
make_tree(${WORK}/crossed
  "#include \"archive/veskfs.h\"\n#  include <main/main.h>"
  ""
  "#include \"main/commands.h\""
  "#include \"archive/veskfs.h\"")
run_check(${WORK}/crossed FALSE)
expect_named(
  "console/screen.h includes archive/veskfs.h"
  "console/screen.h includes main/main.h"
  "archive/formats/wad.cpp includes main/commands.h")
string(FIND "${check_output}" "main/run.cpp" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the check refused main/ including archive/:\n${check_output}")
endif()

# The tests, and headers by a path that climbs out, from any layer.
make_tree(${WORK}/outside
  "#include \"tests/fixtures/fixtures.h\""
  "#include <tests/fixtures/process.h>"
  "#include \"../veskfs.h\""
  "#include \"main/../archive/veskfs.h\"\n#include \"../../etc/passwd\"")
run_check(${WORK}/outside FALSE)
expect_named(
  "console/screen.h includes tests/fixtures/fixtures.h"
  "archive/extract.cpp includes tests/fixtures/process.h"
  "archive/formats/wad.cpp includes ../veskfs.h"
  "main/run.cpp includes main/../archive/veskfs.h"
  "main/run.cpp includes ../../etc/passwd")

# A format that reaches past what a format may use: the rest of the archive layer, the console, a header
# named from its own directory.
make_tree(${WORK}/format
  ""
  ""
  "#include \"archive/extract.h\"\n#include \"console/console.h\"\n#include \"table.h\"\n#include <archive/match.h>"
  "")
run_check(${WORK}/format FALSE)
expect_named(
  "archive/formats/wad.cpp includes archive/extract.h"
  "archive/formats/wad.cpp includes console/console.h"
  "archive/formats/wad.cpp includes table.h"
  "archive/formats/wad.cpp includes archive/match.h")

# The folders between archive/ and main/ use only what cmake/layers.cmake gives them: the writer the safe
# output, the output the archive, the plan nothing of ours, the content decoders the console at most.
file(WRITE ${WORK}/arrows/plan/plan.h "#include \"archive/veskfs.h\"\n")
file(WRITE ${WORK}/arrows/output/output_file.cpp "#include \"archive/veskfs.h\"\n#include \"writer/commit.h\"\n")
file(WRITE ${WORK}/arrows/writer/commit.cpp "#include \"output/temp_file.h\"\n#include \"plan/plan.h\"\n#include \"main/main.h\"\n")
file(WRITE ${WORK}/arrows/content/picture.cpp "#include \"console/cp437.h\"\n#include \"archive/veskfs.h\"\n")
file(WRITE ${WORK}/arrows/mount/mount.cpp "#include \"writer/edit.h\"\n#include \"content/picture.h\"\n#include \"main/main.h\"\n")
run_check(${WORK}/arrows FALSE)
expect_named(
  "plan/plan.h includes archive/veskfs.h"
  "output/output_file.cpp includes writer/commit.h"
  "writer/commit.cpp includes main/main.h"
  "content/picture.cpp includes archive/veskfs.h"
  "mount/mount.cpp includes main/main.h")
foreach(allowed "output/output_file.cpp includes archive/veskfs.h" "writer/commit.cpp includes output/temp_file.h"
        "writer/commit.cpp includes plan/plan.h" "content/picture.cpp includes console/cp437.h"
        "mount/mount.cpp includes writer/edit.h" "mount/mount.cpp includes content/picture.h")
  string(FIND "${check_output}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check refused an allowed include (${allowed}):\n${check_output}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
