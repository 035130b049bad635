// Random layouts, for every format B writes: an archive whose entries share and overlap each other's bytes
// is unpacked, some files are changed (same size, smaller, larger), and B builds it again: every entry
// must hold its own file's bytes. An entry replaced by its own bytes must leave the file as it was. Each
// case is seeded from its number (printed on failure); TOVRAK_LAYOUT_SEED gives another first seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "console/plain.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/formats.h"
#include "tests/fixtures/process.h"
#include "writer/edit.h"
#include "writer/pack.h"
#include "writer/plan_read.h"
#include "writer/unpack.h"

namespace {

using fixtures::Bytes;

constexpr int kCasesPerFormat = 32;

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) cols.push_back(c);
    return cols;
}

std::string join(const std::vector<std::string>& cols) {
    std::string out;
    for (std::size_t k = 0; k < cols.size(); ++k) out += (k == 0 ? "" : "\t") + cols[k];
    return out;
}

// A manifest as its lines, the entry lines known by their place.
struct Manifest {
    std::vector<std::string> lines;
    std::vector<std::size_t> entries; // indices into lines
    explicit Manifest(const std::string& text) {
        std::stringstream ss(text);
        std::string l;
        while (std::getline(ss, l)) {
            if (l.rfind("entry\t", 0) == 0) entries.push_back(lines.size());
            lines.push_back(l);
        }
    }
    std::vector<std::string> entry(std::size_t i) const { return split(lines[entries[i]]); }
    std::string text() const {
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }
};

// Every entry's bytes as the archive holds them, in directory order; false when it cannot be opened whole.
bool entries_of(const std::string& path, std::vector<Bytes>& out) {
    CVeskFiles v;
    v.MsgSink = CVeskFiles::DropMessage;
    v.StoredNames = true;
    if (v.Open(path.c_str()) == 0) return false;
    const formats::Format* f = formats::format_of(v.VeskfInfo.type);
    plan::DataSource data;
    bool ok = f != nullptr && data.open(v, *f);
    for (std::uint32_t n = 0; ok && n < v.VeskfInfo.files_count; ++n) {
        v.ReadRec(static_cast<long>(n));
        ok = v.FileRec.set != 0;
        Bytes b(v.FileRec.size);
        ok = ok && ::pread(data.fd, b.data(), b.size(), v.FileRec.offset) == static_cast<ssize_t>(b.size());
        out.push_back(std::move(b));
    }
    v.Close();
    return ok;
}

int unpack_to(const std::string& archive, const std::string& dir) {
    CVeskFiles v;
    v.StoredNames = true;
    if (v.Open(archive.c_str()) == 0) return -1;
    const int code = unpack::unpack(v, archive.c_str(), dir.c_str(), {});
    v.Close();
    return code;
}

int replace_by(const std::string& archive, std::uint32_t entry, const std::string& file) {
    CVeskFiles v;
    v.StoredNames = true;
    if (v.Open(archive.c_str()) == 0) return -1;
    edit::Request r;
    r.entries = {entry};
    r.file = file;
    const int code = edit::apply(v, archive.c_str(), r);
    v.Close();
    return code;
}

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& c : b) c = static_cast<std::uint8_t>(rng());
    return b;
}

// A directory for one case, in memory where the machine has a tmpfs: the archives' flushes cost nothing
// there, and a few hundred cases take seconds.
class CaseDir {
public:
    CaseDir() {
        char shm[] = "/dev/shm/tovrak-layout-XXXXXX";
        char tmp[] = "/tmp/tovrak-layout-XXXXXX";
        const char* made = ::mkdtemp(shm);
        if (made == nullptr) made = ::mkdtemp(tmp);
        if (made != nullptr) path_ = made;
    }
    ~CaseDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    CaseDir(const CaseDir&) = delete;
    CaseDir& operator=(const CaseDir&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class RandomLayouts : public testing::TestWithParam<fixtures::FormatRow> {
protected:
    void SetUp() override {
        const formats::Format* f = formats::format_of(GetParam().type);
        if (f == nullptr || f->writer == nullptr) GTEST_SKIP() << "B does not write this format";
        con::plain::begin();
    }
    void run_case(unsigned seed);
    int tangled_ = 0; // cases whose second manifest records shared or overlapping bytes (sum=)
};

// Entries placed where the offsets are stored take others' bytes: the same bytes (a share) or a part of them
// (an overlap), each file holding the bytes its place holds.
void tangle(Manifest& m, std::mt19937& rng, const CaseDir& dir) {
    const std::size_t n = m.entries.size();
    for (std::size_t k = 1; k < n; ++k) {
        if (rng() % 3 != 0) continue;
        const std::size_t j = rng() % k;
        std::vector<std::string> owner = m.entry(j);
        const std::uint64_t size = std::stoull(owner[4]);
        if (size == 0 || owner[5] == "-") continue;
        std::vector<std::string> e = m.entry(k);
        const bool share = rng() % 2 == 0;
        const std::uint64_t from = share ? 0 : rng() % size;
        const std::uint64_t len = share ? size : 1 + rng() % (size - from);
        const Bytes whole = fixtures::read_bytes(dir / ("a/" + owner[3]));
        fixtures::write_file(dir / ("a/" + e[3]),
                             Bytes(whole.begin() + static_cast<std::ptrdiff_t>(from),
                                   whole.begin() + static_cast<std::ptrdiff_t>(from + len)));
        e.resize(6); // the format's own fields take their defaults
        e[4] = std::to_string(len);
        e[5] = std::to_string(std::stoull(owner[5]) + from);
        if (share) e.push_back("share=" + owner[1]);
        m.lines[m.entries[k]] = join(e);
    }
}

// Changes some of the files: new bytes of the same size, fewer, or more.
void change_files(const Manifest& m, std::mt19937& rng, const CaseDir& dir, bool empty_entries) {
    for (std::size_t k = 0; k < m.entries.size(); ++k) {
        if (rng() % 3 != 0) continue;
        const std::string path = dir / ("b/" + m.entry(k)[3]);
        const std::size_t was = fixtures::read_bytes(path).size();
        std::size_t now = was;
        switch (rng() % 3) {
        case 0: break;
        case 1: now = was / 2; break;
        default: now = was + 1 + rng() % 200; break;
        }
        if (now == 0 && !empty_entries) now = 1;
        fixtures::write_file(path, random_bytes(rng, now));
    }
}

void RandomLayouts::run_case(unsigned seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fixtures::FormatRow& row = GetParam();
    std::mt19937 rng(seed);
    CaseDir dir;
    const auto at = [&](const char* name) { return dir / name; };
    // A RollCage index of fewer than four entries is too short to be recognised.
    const std::size_t count = 4 + rng() % 5;
    std::vector<fixtures::Entry> entries;
    for (std::size_t k = 0; k < count; ++k) {
        // Short entries now and then, but not all: detection wants data to look at.
        std::size_t size = k > 0 && rng() % 3 == 0 ? rng() % 8 : 16 + rng() % 300;
        if (size == 0 && !row.empty_entries) size = 1;
        entries.push_back({"E" + std::to_string(k), random_bytes(rng, size)});
    }
    const fixtures::Sample s = row.build(entries);
    const std::string data_file = row.data_name[0] != '\0' ? std::string(row.data_name) : "";
    const std::string ext = std::string(row.file_name).substr(std::string(row.file_name).rfind('.'));
    const auto archive = [&](const char* base) { return dir / (std::string(base) + ext); };
    ASSERT_TRUE(fixtures::write_file(archive("T"), s.bytes));
    if (!data_file.empty()) {
        ASSERT_TRUE(fixtures::write_file(dir / data_file, s.data));
    }
    ASSERT_EQ(unpack_to(archive("T"), at("a")), 0);

    // The tangled archive, from the first manifest with shares and overlaps written in.
    Manifest first(fixtures::read_text(at("a/manifest.tsv")));
    // Where offsets follow from the sizes (or sizes from the offsets) no layout can share or overlap.
    if (formats::format_of(row.type)->writer->data_place == plan::DataPlace::Anywhere)
        tangle(first, rng, dir);
    fixtures::write_text(at("a/manifest.tsv"), first.text());
    ASSERT_EQ(pack::build(archive("U").c_str(), at("a").c_str()), 0) << first.text();
    std::vector<Bytes> tangled;
    ASSERT_TRUE(entries_of(archive("U"), tangled));
    ASSERT_EQ(tangled.size(), first.entries.size());
    for (std::size_t k = 0; k < tangled.size(); ++k)
        ASSERT_EQ(tangled[k], fixtures::read_bytes(dir / ("a/" + first.entry(k)[3]))) << "entry " << k + 1;

    // Unpacked, changed, built again: every entry holds its own file's bytes.
    ASSERT_EQ(unpack_to(archive("U"), at("b")), 0);
    const Manifest second(fixtures::read_text(at("b/manifest.tsv")));
    if (second.text().find("\tsum=") != std::string::npos) ++tangled_;
    change_files(second, rng, dir, row.empty_entries);
    ASSERT_EQ(pack::build(archive("V").c_str(), at("b").c_str()), 0) << second.text();
    std::vector<Bytes> built;
    ASSERT_TRUE(entries_of(archive("V"), built));
    ASSERT_EQ(built.size(), second.entries.size());
    for (std::size_t k = 0; k < built.size(); ++k)
        EXPECT_EQ(built[k], fixtures::read_bytes(dir / ("b/" + second.entry(k)[3])))
            << "entry " << k + 1 << "\n"
            << second.text();

    // An entry of the tangled archive replaced by its own bytes: the same file, byte for byte.
    const std::uint32_t pick = static_cast<std::uint32_t>(rng() % tangled.size());
    ASSERT_TRUE(fixtures::write_file(at("own"), tangled[pick]));
    const Bytes before = fixtures::read_bytes(archive("U"));
    ASSERT_EQ(replace_by(archive("U"), pick, at("own")), 0);
    EXPECT_EQ(fixtures::read_bytes(archive("U")), before) << "R of entry " << pick + 1;
}

TEST_P(RandomLayouts, EveryEntryHoldsItsOwnFileAfterXAChangeAndB) {
    const char* given = std::getenv("TOVRAK_LAYOUT_SEED");
    const unsigned first = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 2027;
    for (int k = 0; k < kCasesPerFormat && !HasFatalFailure() && !HasNonfatalFailure(); ++k)
        run_case(first + static_cast<unsigned>(GetParam().type) * 1000 + static_cast<unsigned>(k));
    // The cases must have tried what they are for, where the format can share bytes at all.
    if (formats::format_of(GetParam().type)->writer->data_place == plan::DataPlace::Anywhere) {
        EXPECT_GT(tangled_, kCasesPerFormat / 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RandomLayouts, testing::ValuesIn(fixtures::format_rows()),
                         [](const testing::TestParamInfo<fixtures::FormatRow>& i) { return i.param.label; });

} // namespace
