// Reading an open archive into a plan: its entries as stored, their shares, its gaps.
#include "writer/plan_read.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <utility>

#include "archive/stream.h"
#include "console/cp437.h"
#include "console/plain.h"
#include "writer/crc32.h"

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
    // The record's size is 32-bit, and so is what the archive holds of it.
    e.held = e.offset >= data.size
                 ? 0
                 : static_cast<std::uint32_t>(std::min<std::uint64_t>(e.size, data.size - e.offset));
    e.packing = v.FileRec.packing.method;
    e.packed_bytes = v.FileRec.packing.stored;
    if (e.packing != CVeskFiles::s_Packing::None) e.held = v.FileRec.size;
    e.cut = e.held < e.size;
}

// The whole stored name of the current entry where FileRec.name holds only its first 255 bytes: read from
// the archive up to its zero byte, kept in the plan's arena. False when the archive cannot be read.
bool whole_name(const CVeskFiles& v, plan::Plan& p, std::string& buf, plan::Text& name) {
    buf.resize(v.FileRec.long_len);
    std::size_t got = 0;
    while (got < buf.size()) {
        const ssize_t n = ::pread(v.veskf.fd(), buf.data() + got, buf.size() - got,
                                  static_cast<off_t>(v.FileRec.long_at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    buf.resize(::strnlen(buf.data(), buf.size()));
    name = p.keep(buf);
    return true;
}

// The stored name; a format without names stores none (L shows a made-up one). A name longer than the
// record holds is kept whole, so that two that differ past it stay two. False when it cannot be read.
bool take_name(CVeskFiles& v, const formats::Format& f, std::uint32_t n, plan::Plan& p, plan::Entry& e,
               std::string& buf) {
    const bool named = f.writer == nullptr || f.writer->name_width != 0;
    if (f.writer != nullptr && f.writer->read_entry != nullptr)
        f.writer->read_entry(v, n, p, e);
    else if (named)
        e.name = p.keep(v.FileRec.name.data());
    if (!named) e.name = {};
    return !named || v.FileRec.long_len == 0 || whole_name(v, p, buf, e.name);
}

} // namespace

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

bool sum_overlaps(plan::Plan& p, const DataSource& data) {
    std::vector<std::size_t> order;
    order.reserve(p.entries.size());
    for (std::size_t i = 0; i < p.entries.size(); ++i)
        if (p.entries[i].held != 0 && p.entries[i].packing == CVeskFiles::s_Packing::None) order.push_back(i);
    const auto end_of = [&](std::size_t i) { return p.entries[i].offset + p.entries[i].held; };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return p.entries[a].offset != p.entries[b].offset ? p.entries[a].offset < p.entries[b].offset : a < b;
    });
    // In the order of their offsets: an entry overlaps one before it when it starts before the furthest end
    // so far, and one after it when the next starts before its own end.
    std::uint64_t furthest = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        plan::Entry& e = p.entries[order[k]];
        const bool before = k > 0 && e.offset < furthest;
        const bool after = k + 1 < order.size() && p.entries[order[k + 1]].offset < end_of(order[k]);
        furthest = std::max(furthest, end_of(order[k]));
        if (!before && !after) continue;
        if (!crc32::of_file(data.fd, e.offset, e.held, e.sum)) return false;
        e.has_sum = true;
    }
    return true;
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
                  const DataSource& data, plan::Plan& p, Shown* shown) {
    bool whole = true;
    const std::uint32_t count = v.VeskfInfo.files_count;
    p.entries.reserve(count);
    if (shown != nullptr) shown->clear();
    reserve_text(p, f, count, shown != nullptr);
    std::array<char, CVeskFiles::kNameSize * 3 + 8> line{};
    std::string long_name, long_line;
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
        if (!take_name(v, f, n, p, e, long_name)) {
            if (archive != nullptr) report_unreadable(v, archive, n);
            p.entries.pop_back();
            whole = false;
            continue;
        }
        e.number = n + 1;
        e.offset = v.FileRec.offset;
        e.size = v.FileRec.size;
        e.from = plan::From::Archive;
        e.from_offset = e.offset;
        take_held(v, data, e);
        if (shown == nullptr) continue;
        std::string_view text;
        if (v.FileRec.long_len != 0) {
            // A long name shows whole, as L shows it (a level that long gets a made-up path).
            long_line.resize(3 * e.name.size() + 8);
            text = {long_line.data(),
                    con::name_to_line(e.name.data(), e.name.size(), v.FileRec.typed_len, long_line.data())};
        } else {
            text = {line.data(), con::name_to_line(v.FileRec.name.data(), v.FileRec.name.size(),
                                                   v.FileRec.typed_len, line.data())};
        }
        // Most names show as they are; every line kept ends with a zero byte (reports print it).
        if (text.empty() || text != e.name) shown->add(p.entries.size() - 1, p.keep(text));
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
    v.MsgSink = CVeskFiles::DropMessage;
    if (!how.whole) {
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
    return gaps == Gaps::Later || read_gaps(data, p, why);
}

} // namespace

bool read(CVeskFiles& v, plan::Plan& p, std::string& why, const Reading& how) {
    const formats::Format* f = formats::format_of(v.VeskfInfo.type);
    const bool whole_only = how.whole;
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
