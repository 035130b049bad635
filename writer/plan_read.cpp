// Reading an open archive into a plan: its entries as stored, their shares, its gaps.
#include "writer/plan_read.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <utility>

#include "archive/stream.h"
#include "console/cp437.h"
#include "console/plain.h"

namespace plan {
namespace {

namespace plain = con::plain;

constexpr std::size_t kHeldGap = std::size_t{64} * 1024; // a plan holds the bytes of gaps up to this long

// An entry that cannot be read, with the reason the record gives where it gives one.
void report_unreadable(const CVeskFiles& v, const char* archive, std::uint32_t n) {
    const bool told = v.Fault.kind != CVeskFiles::s_Fault::None;
    plain::error_line("%s: entry #%lu cannot be read%s%s", archive, static_cast<unsigned long>(n) + 1,
                      told ? ": " : "", told ? v.FaultReason() : "");
}

// How many of the current entry's bytes the archive holds, and how they are packed: a packed entry is
// unpacked whole, or fails as damaged in the copy.
void take_held(const CVeskFiles& v, const DataSource& data, plan::Entry& e) {
    e.held = e.offset >= data.size ? 0 : std::min<std::uint64_t>(e.size, data.size - e.offset);
    e.packing = v.FileRec.packing.method;
    e.packed_bytes = v.FileRec.packing.stored;
    if (e.packing != CVeskFiles::s_Packing::None) e.held = e.size;
    e.cut = e.held < e.size;
}

} // namespace

void keep_message(const char*) {}

bool DataSource::open(CVeskFiles& v, const formats::Format& f) {
    if (f.data_file == nullptr) {
        fd = v.veskf.fd();
        size = v.veskf.size();
        opening = v.veskf.opening();
        return true;
    }
    std::array<char, CVeskFiles::kNameSize> path{};
    if (!f.data_file(v, path)) return false;
    own = open_without_waiting(path.data(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (own < 0 || ::fstat(own, &st) != 0) return false;
    fd = own;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::size_t read_source(void* ctx, std::uint64_t at, void* dst, std::size_t n) {
    const ssize_t got = ::pread(static_cast<DataSource*>(ctx)->fd, dst, n, static_cast<off_t>(at));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

namespace {

// Room in the plan's arena for the names (and the lines) of `count` entries: reserved, it is allocated only
// as far as it is filled.
void reserve_text(plan::Plan& p, const formats::Format& f, std::uint32_t count, bool lines) {
    constexpr std::size_t kMostReserved = std::size_t{64} << 20;
    const std::size_t width = f.writer != nullptr ? f.writer->name_width : CVeskFiles::kNameSize;
    const std::size_t per_entry = (std::min<std::size_t>(width, CVeskFiles::kNameSize) + 1) * (lines ? 3 : 1);
    p.text.reserve(std::min(kMostReserved, per_entry * count));
}

// Reads the directory into the plan and, where `shown` is given, the names as L shows them (kept in the
// plan's arena). Entries that cannot be read are reported (where `archive` names the archive) and left out;
// `select` picks the rest.
bool read_entries(CVeskFiles& v, const formats::Format& f, const char* archive, const Select& select,
                  const DataSource& data, plan::Plan& p, std::vector<std::string_view>* shown) {
    bool whole = true;
    const std::uint32_t count = v.VeskfInfo.files_count;
    p.entries.reserve(count);
    if (shown != nullptr) shown->reserve(count);
    reserve_text(p, f, count, shown != nullptr);
    std::array<char, CVeskFiles::kNameSize * 3 + 8> line{};
    for (std::uint32_t n = 0; n < v.VeskfInfo.files_count; ++n) {
        v.ReadRec(static_cast<long>(n));
        if (v.FileRec.set == 0) {
            if (archive != nullptr) report_unreadable(v, archive, n);
            whole = false;
            if (v.VeskfInfo.rec_len == 0) break; // a walk cannot go past it
            continue;
        }
        if (select && !select(v)) continue;
        plan::Entry& e = p.entries.emplace_back();
        // The stored name; a format without names stores none (L shows a made-up one).
        if (f.writer != nullptr && f.writer->read_entry != nullptr)
            f.writer->read_entry(v, n, p, e);
        else if (f.writer == nullptr || f.writer->name_width != 0)
            e.name = p.keep(v.FileRec.name.data());
        if (f.writer != nullptr && f.writer->name_width == 0) e.name = {};
        e.offset = v.FileRec.offset;
        e.size = v.FileRec.size;
        e.from = plan::From::Archive;
        e.from_offset = e.offset;
        take_held(v, data, e);
        if (shown == nullptr) continue;
        const std::size_t len =
            con::name_to_line(v.FileRec.name.data(), v.FileRec.name.size(), v.FileRec.typed_len, line.data());
        const std::string_view text(line.data(), len);
        // Most names show as they are; every line kept ends with a zero byte (reports print it).
        shown->push_back(!text.empty() && text == e.name ? e.name : p.keep(text));
    }
    return whole;
}

bool read_gaps(DataSource& data, plan::Plan& p, std::string& why) {
    plan::find_gaps(p, std::move(p.known), data.size, read_source, &data);
    p.known.clear();
    for (plan::Gap& g : p.gaps) {
        // A long gap is copied from where it is, never held.
        if (g.size > kHeldGap) {
            g.in_archive = true;
            continue;
        }
        if (g.bytes.size() == g.size) continue; // held by the scan
        const std::span<char> bytes = p.text.room(g.size);
        if (read_source(&data, g.at, bytes.data(), g.size) != g.size) {
            why = "the archive cannot be read";
            return false;
        }
        g.bytes = {bytes.data(), bytes.size()};
    }
    return true;
}

} // namespace

bool find_gap_places(CVeskFiles& v, plan::Plan& p, std::string& why) {
    const formats::Format* f = formats::format_of(v.VeskfInfo.type);
    DataSource data;
    if (f == nullptr || f->writer == nullptr || !data.open(v, *f)) {
        why = "the data file cannot be opened";
        return false;
    }
    plan::find_gaps(p, std::move(p.known), data.size, read_source, &data);
    p.known.clear();
    // Their places are what is wanted; bytes the scan did not hold stay where they are.
    for (plan::Gap& g : p.gaps)
        if (g.bytes.size() != g.size) g.in_archive = true;
    return true;
}

namespace {

// The entries as the reading takes them. X's takes what can be read; an edit's refuses an archive with an
// entry that cannot be read or that runs past the archive's end, or with a name longer than a record holds,
// which the writer would cut.
bool take_entries(CVeskFiles& v, const formats::Format& f, const Reading& how, const DataSource& data,
                  plan::Plan& p, std::string& why) {
    auto* const sink = v.MsgSink;
    v.MsgSink = keep_message;
    if (how.report != nullptr) {
        const bool whole = read_entries(v, f, how.report, how.select, data, p, how.shown);
        v.MsgSink = sink;
        return whole;
    }
    bool long_name = false;
    const Select note_long = [&long_name](const CVeskFiles& r) {
        long_name = long_name || r.FileRec.long_len != 0;
        return true;
    };
    const bool whole = read_entries(v, f, nullptr, note_long, data, p, nullptr);
    v.MsgSink = sink;
    if (!whole) {
        why = "an entry cannot be read";
        return false;
    }
    if (long_name) {
        why = "an entry's name is longer than the 255 bytes that the program writes";
        return false;
    }
    for (const plan::Entry& e : p.entries) {
        if (!e.cut) continue;
        why = "an entry runs past the archive's end";
        return false;
    }
    return true;
}

bool take_gaps(DataSource& data, const plan::Rules& rules, Gaps gaps, plan::Plan& p, std::string& why) {
    if (gaps == Gaps::None) return true;
    p.known = plan::known_spans(p, rules, data.size);
    if (gaps == Gaps::Read) return read_gaps(data, p, why);
    if (gaps == Gaps::Found) {
        plan::find_gaps(p, std::move(p.known), data.size, read_source, &data);
        p.known.clear();
    }
    return true;
}

} // namespace

bool read(CVeskFiles& v, plan::Plan& p, std::string& why, const Reading& how) {
    const formats::Format* f = formats::format_of(v.VeskfInfo.type);
    const bool whole_only = how.report == nullptr;
    if (f == nullptr || (whole_only && f->writer == nullptr)) {
        why = "the program does not write archives of this format";
        return false;
    }
    // A count cut to what fits on opening (checked before the first ReadRec starts the record afresh).
    if (whole_only && v.Fault.kind == CVeskFiles::s_Fault::DirectoryCut) {
        why = "the directory claims more entries than the archive holds";
        return false;
    }
    DataSource own;
    DataSource* data = how.data;
    if (data == nullptr) {
        if (!own.open(v, *f)) {
            why = "the data file cannot be opened";
            return false;
        }
        data = &own;
    }
    p = plan::Plan{};
    p.type = v.VeskfInfo.type;
    const bool whole = take_entries(v, *f, how, *data, p, why);
    if (!whole && whole_only) return false;
    plan::find_shares(p);
    if (f->writer == nullptr) return whole;
    f->writer->read_archive(v, p);
    p.size = data->size;
    p.has_size = true;
    if (whole_only && p.has_directory && (p.directory > p.size || p.directory_bytes > p.size - p.directory)) {
        why = "the directory runs past the archive's end";
        return false;
    }
    if (!take_gaps(*data, *f->writer, how.gaps, p, why)) return false;
    if (whole_only)
        for (plan::Entry& e : p.entries) {
            e.recorded = e.size;
            e.has_recorded = e.has_offset = true;
        }
    return whole;
}

} // namespace plan
