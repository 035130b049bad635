// A test fixture for the archive object: each test runs inside a temporary directory of its own, so that
// relative paths name the test's files; the object is closed and the screen model blank at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/fixtures/process.h"

namespace archive_test {

class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        con::reset();
        ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        v->Close();
        ASSERT_EQ(::chdir(old_cwd), 0);
        con::reset();
    }

    fixtures::TempDir dir;
    char old_cwd[4096]{};
    std::unique_ptr<CVeskFiles> v = std::make_unique<CVeskFiles>();
};

} // namespace archive_test
