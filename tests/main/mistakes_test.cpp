// Mistakes in the words of a run: the screen says what it always says, with its exit code, and one line on
// standard error names the mistake and points to --help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Mistakes, OneLineOnStandardErrorNamesTheSlipBesideTheUsualScreen) {
    fixtures::TempDir dir;
    ASSERT_TRUE(
        fixtures::write_file(dir / "x.wad", fixtures::build_pwad({{"THINGS", fixtures::Bytes(60, 1)}})));
    ASSERT_TRUE(fixtures::write_file(dir / "-z", fixtures::Bytes(100, 0))); // a file, not an option
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string last_line; // of the screen, as the design has it
        std::string err;       // empty: nothing on standard error
    } cases[] = {
        {{"-l", "x.wad"},
         0,
         "Unknown file type !",
         "tovrak: unknown option '-l'; the archive comes first, then the command (see 'tovrak --help')\n"},
        {{"--versio"}, 0, "Unknown file type !", "tovrak: unknown option '--versio' (see 'tovrak --help')\n"},
        {{"l", "x.wad"},
         0,
         "Unknown file type !",
         "tovrak: l: no such archive, but 'x.wad' is a file: the archive comes first, then the command (see "
         "'tovrak --help')\n"},
        {{"x.wad", "list"},
         201,
         "That parameter is not implemented yet.",
         "tovrak: 'list' is not a command; the commands are C, GL, E, ED, EF, L, P, X, B, R, A, D and N (see "
         "'tovrak "
         "--help')\n"},
        {{},
         1,
         "Filename can be also a wildcard, like *.p, or *bc, or abc*",
         "tovrak: no archive given; 'tovrak --help' tells every command, L and P among them\n"},
        // No slip to name: an archive that is missing or broken says so on the screen alone.
        {{"missing.wad", "E", "THINGS"}, 0, "Unknown file type !", ""},
        {{"missing.wad"}, 0, "Unknown file type !", ""},
        {{"-z", "x.wad"}, 0, "Unknown file type !", ""},
        {{"x.wad", "C"}, 4, "Opening [x.wad]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const fixtures::RunResult r = fixtures::run_program(TOVRAK_BINARY, c.args, {.cwd = dir.path()});
        EXPECT_EQ(r.exit_code, c.code);
        ASSERT_FALSE(r.lines().empty());
        EXPECT_EQ(r.lines().back(), c.last_line);
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace
