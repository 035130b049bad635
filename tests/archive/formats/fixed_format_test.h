// Helpers for the tests of the fixed-length formats: archives written into a temporary directory and
// opened through the archive object, since the stream reads files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/listed.h"
#include "tests/fixtures/process.h"

namespace fixed_test {

using fixtures::current;
using fixtures::Listed;

// One row of a table of damaged directories: what is broken, how, and what opening the archive shows.
struct Damage {
    const char* what;
    std::function<void(fixtures::Bytes&)> damage;
    std::uint32_t files_count;
    const char* open_message;
};

// The same for a damage that is one 32-bit word set to `value` at `at`.
struct Patch {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    std::uint32_t files_count;
    const char* open_message;
};

inline Listed read(CVeskFiles& v, long n) {
    v.ReadRec(n);
    return current(v);
}

// An archive object with the bytes written under `name` opened in it; the screen model is blank before
// the open, so its messages can be read afterwards. Files `beside` it are written first.
struct Opened {
    fixtures::TempDir dir;
    std::unique_ptr<CVeskFiles> v = std::make_unique<CVeskFiles>();
    int ok = 0;

    Opened(const std::string& name, const fixtures::Bytes& bytes,
           const std::vector<std::pair<std::string, fixtures::Bytes>>& beside = {}) {
        const std::string file = dir.write(name, bytes);
        EXPECT_FALSE(file.empty()) << dir.path(name);
        for (const auto& [other, other_bytes] : beside) {
            EXPECT_FALSE(dir.write(other, other_bytes).empty()) << dir.path(other);
        }
        con::reset();
        ok = v->Open(file.c_str());
    }
    CVeskFiles& operator*() { return *v; }
    CVeskFiles* operator->() { return v.get(); }
};

// The message line after a message: a text that ends with a line feed has scrolled up by one row.
inline std::string message_shown() {
    const std::string last = con::row_text(25);
    if (!last.empty()) return last;
    const std::string above = con::row_text(24);
    return above.empty() ? std::string() : above + "\n";
}

} // namespace fixed_test
