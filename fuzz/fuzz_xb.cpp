// libFuzzer harness for X then B: an archive that the program reads whole is read into a plan and written
// again through the archive writer; the new archive must list the same entries, names and sizes, with the
// same bytes, and an unchanged plan that the layout keeps must give the same file byte for byte.
//
// Input: byte 0 picks the format by its number (among the fixture rows of those B writes), the rest is the
// archive.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "plan/plan.h"
#include "tests/fixtures/formats.h"
#include "writer/plan_check.h"
#include "writer/plan_read.h"
#include "writer/plan_write.h"

namespace {

// The fixture rows that this target takes: byte 0 names one by its number, and a format that B does not
// write ends the input there.
const fixtures::FormatRow* row_of(std::uint8_t number) {
    static const std::vector<fixtures::FormatRow> rows = fixtures::rows_for(fixtures::Sweep::x_then_b);
    for (const fixtures::FormatRow& row : rows)
        if (row.type == number % CVeskFiles::veskftypes_count)
            return formats::format_of(row.type)->writer != nullptr ? &row : nullptr;
    return nullptr;
}

// The extension that detection wants, from the row's file name.
std::string extension_of(const fixtures::FormatRow& row) {
    std::string ext = std::strchr(row.file_name, '.') + 1;
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "broken: %s\n", what);
    __builtin_trap();
}

std::string g_dir;

struct Listed {
    std::string name;
    std::uint32_t size;
    std::vector<std::uint8_t> bytes;
};

std::vector<Listed> list(CVeskFiles& v) {
    std::vector<Listed> out;
    for (std::uint32_t n = 0; n < v.VeskfInfo.files_count; ++n) {
        v.ReadRec(static_cast<long>(n));
        Listed l{v.FileRec.name.data(), v.FileRec.size, std::vector<std::uint8_t>(v.FileRec.size)};
        if (::pread(v.veskf.fd(), l.bytes.data(), l.size, v.FileRec.offset) != static_cast<ssize_t>(l.size))
            broken("an entry of the written archive cannot be read whole");
        out.push_back(std::move(l));
    }
    return out;
}

std::vector<std::uint8_t> slurp(const std::string& path) {
    std::vector<std::uint8_t> out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::array<std::uint8_t, 65536> buf{};
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf.data(), buf.size())) > 0;)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    if (fd >= 0) ::close(fd);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/tovrak-fuzz-xb-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) std::abort();
        g_dir = tmpl;
        // The same base name in both places: entries without names are named after it.
        if (::mkdir((g_dir + "/a").c_str(), 0700) != 0 || ::mkdir((g_dir + "/b").c_str(), 0700) != 0)
            std::abort();
    }
    const fixtures::FormatRow* row = row_of(data[0]);
    if (row == nullptr) return 0;
    const std::string a = g_dir + "/a/x." + extension_of(*row);
    const std::string b = g_dir + "/b/x." + extension_of(*row);
    {
        const int fd = ::open(a.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
        ::close(fd);
    }
    static CVeskFiles v;
    v.MsgSink = CVeskFiles::DropMessage;
    if (v.Open(a.c_str()) == 0 || v.VeskfInfo.type != row->type) return 0;
    plan::Plan p;
    std::string why;
    if (!plan::read(v, p, why) || p.entries.size() > 4096) {
        v.Close();
        return 0;
    }
    const formats::Format* f = formats::format_of(p.type);
    plan::lay_out(p, *f->writer);
    plan::settle_covered(p, *f->writer, -1, v.veskf.fd());
    if (p.total > f->writer->max_size) broken("an archive read whole lays out past what it can hold");
    const std::vector<Listed> before = list(v);
    if (!plan::write(p, *f->writer, -1, v.veskf.fd(), b.c_str(), nullptr, why)) {
        v.Close();
        return 0; // a write that fails (a file system's limit) leaves nothing to compare
    }
    v.Close();
    // An entry whose recorded bytes overlap the header, or lie under a directory or trailer written with other
    // bytes, is laid out anew (its bytes stay its own); every other unchanged plan is kept, byte for byte, in
    // the formats that the fixture rows do not leave out.
    static const std::vector<fixtures::FormatRow> identical =
        fixtures::rows_for(fixtures::Sweep::x_then_b_same);
    const bool byte_for_byte = std::any_of(identical.begin(), identical.end(),
                                           [&](const fixtures::FormatRow& r) { return r.type == row->type; });
    if (const auto sa = slurp(a), sb = slurp(b); p.kept && byte_for_byte && sa != sb) {
        std::size_t at = 0;
        while (at < sa.size() && at < sb.size() && sa[at] == sb[at]) ++at;
        std::fprintf(stderr, "%zu bytes, written %zu, first difference at %zu\n", sa.size(), sb.size(), at);
        broken("an unchanged plan gives another file");
    }
    if (v.Open(b.c_str()) == 0) broken("the written archive is not recognised");
    const std::vector<Listed> after = list(v);
    v.Close();
    if (after.size() != before.size()) broken("the written archive holds another number of entries");
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i].name != before[i].name || after[i].bytes != before[i].bytes) broken("an entry changed");
    return 0;
}
