// A test fixture for the archive object: each test runs inside a temporary directory of its own, so that
// relative paths name the test's files; the object is closed and the screen model blank at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/fixtures/process.h"

namespace archive_test {

class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        con::reset();
        ASSERT_TRUE(dir.ok());
        here.emplace(dir.root());
    }
    void TearDown() override {
        v->Close();
        here.reset();
        con::reset();
    }

    fixtures::TempDir dir;
    std::optional<fixtures::InDirectory> here;
    std::unique_ptr<CVeskFiles> v = std::make_unique<CVeskFiles>();
};

} // namespace archive_test
