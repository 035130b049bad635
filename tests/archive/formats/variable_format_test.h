// Helpers for the tests of the variable-length formats (VOL, WTN, Dune 2 PAK, Swine): a test fixture that
// writes an archive into a directory of its own and opens it through the archive object.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/fixtures/listed.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/variable_formats.h"

namespace variable_test {

// An archive object and a directory of its own; the screen model is blank when a test begins.
struct ArchiveTest : ::testing::Test {
    fixtures::TempDir dir;
    std::unique_ptr<CVeskFiles> v = std::make_unique<CVeskFiles>();
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        con::reset();
    }
    // Writes the bytes under the name and opens them.
    int open_as(const std::string& name, const fixtures::Bytes& bytes) {
        const std::string p = dir.write(name, bytes);
        EXPECT_FALSE(p.empty());
        return v->Open(p.c_str());
    }
    // Every entry by number, each of them complete, and the same entries again by continuation requests.
    std::vector<fixtures::Listed> list_complete_both_ways() {
        const std::vector<fixtures::Listed> listed = fixtures::read_numbers(*v, fixtures::all_numbers(*v));
        for (const fixtures::Listed& e : listed) {
            EXPECT_EQ(e.set, 1);
        }
        EXPECT_EQ(fixtures::read_continuing(*v), listed);
        return listed;
    }
};

} // namespace variable_test
