// Helpers for the tests of the fixed-length formats: archives written into a temporary directory and
// opened through the archive object, since the stream reads files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ftw.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/fixtures/fixtures.h"

namespace fixed_test {

// A directory of its own below TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tovrak-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        if (!path_.empty())
            ::nftw(
                path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 8,
                FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Writes the bytes under the name and returns the file's path.
    std::string write(const std::string& name, const fixtures::Bytes& bytes) const {
        const std::string file = path_ + "/" + name;
        EXPECT_TRUE(fixtures::write_file(file, bytes)) << file;
        return file;
    }

private:
    std::string path_;
};

// What one request left in FileRec.
struct Listed {
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    int set = 0;
    bool operator==(const Listed&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Listed& e) {
    return os << "{\"" << e.name << "\", " << e.offset << ", " << e.size << ", set " << e.set << "}";
}

inline Listed current(const CVeskFiles& v) {
    return {v.FileRec.name.data(), v.FileRec.offset, v.FileRec.size, v.FileRec.set};
}

inline Listed read(CVeskFiles& v, long n) {
    v.ReadRec(n);
    return current(v);
}

// An archive object with the bytes written under `name` opened in it; the screen model is blank before
// the open, so its messages can be read afterwards.
struct Opened {
    TempDir dir;
    std::unique_ptr<CVeskFiles> v = std::make_unique<CVeskFiles>();
    int ok = 0;

    Opened(const std::string& name, const fixtures::Bytes& bytes) {
        const std::string file = dir.write(name, bytes);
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

inline fixtures::Bytes filled(std::size_t n, std::uint8_t seed) {
    fixtures::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

} // namespace fixed_test
