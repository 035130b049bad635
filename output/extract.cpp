// Extraction of the current entry into a file of its own, in five steps: the output name, its directories,
// the source of the bytes, the copy with its progress, and the finish that puts the file in place.
//
// What the user sees follows 20000-byte chunks: "Copying.. " and the percentage before each full chunk.
// The copy itself (copier.h) moves much larger steps, and the output file (output_file.h) appears under
// its name only when it is complete, so nothing the user had is lost by a failed or interrupted run.
#include "output/extract.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "archive/path_split.h"
#include "archive/veskfs.h"
#include "console/console.h"
#include "output/ahead.h"
#include "output/copier.h"
#include "output/hostpath.h"
#include "output/output_file.h"

namespace {

using extraction::Copier;
using extraction::kChunk;

// One step of the copy covers this many full chunks, a full buffer; the percentages of a step are drawn
// before it.
constexpr std::uint32_t kChunksPerStep = Copier::kBufferSize / kChunk;
static_assert(std::size_t{kChunksPerStep} * kChunk == Copier::kBufferSize, "a step is whole chunks");

constexpr int kMsgSize = CVeskFiles::kNameSize * 2 + 96;

// Prints a message with one name through Msg; a text that would not fit is shown without its name. The
// first `typed` bytes of the name are the user's own text. `fmt` holds "%s" once and no other conversion.
void msg_name(CVeskFiles& v, const char* fmt, const char* name, std::size_t typed) {
    // The name goes in where "%s" stands, the texts around it copied as they are: no format string but a
    // literal one reaches the printf family.
    const char* at = std::strstr(fmt, "%s");
    const int before = static_cast<int>(at - fmt);
    char str[kMsgSize];
    const int n = std::snprintf(str, sizeof str, "%.*s%s%s", before, fmt, name, at + 2);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof str) {
        v.Msg("Error: message too long");
        return;
    }
    const CVeskFiles::TypedSpan span{static_cast<std::size_t>(before), typed};
    v.Msg(str, {&span, 1});
}

void msg_error(CVeskFiles& v, const char* what, const char* name, std::size_t typed, int err) {
    char str[kMsgSize];
    const int n = std::snprintf(str, sizeof str, "%s [%s]: %s", what, name, std::strerror(err));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof str) {
        v.Msg(what);
        return;
    }
    const CVeskFiles::TypedSpan span{std::strlen(what) + 2, typed};
    v.Msg(str, {&span, 1});
}

// Keeps the fault beside the message that tells it, for the entry read last.
void note_fault(CVeskFiles& v, CVeskFiles::s_Fault::Kind kind, int error) {
    v.Fault = {kind, error, v.rec_num >= 0 ? static_cast<std::uint32_t>(v.rec_num) : 0};
}

// The output name in its two forms. Filled by output_name; left uncleared before (4 KiB a call).
struct OutputName {
    char shown[CVeskFiles::kNameSize * 2 + 2]; // backslash form, as the messages show it
    std::size_t destination;                   // its first bytes are the ED destination and its backslash
    std::size_t typed; // the destination and a default name's archive base name: the user's own text
    char dir[CVeskFiles::kNameSize]; // the directory part in backslash form; empty for none
    char host[PATH_MAX];             // the host's path
    const char* base;                // the last level of `host`
};

// The old file under the output's name has an extended attribute (its ACL among them) that the new one
// cannot be given: the old file stays, and the message says which and why.
void msg_attribute(CVeskFiles& v, const OutputName& name, const char* attribute, int err) {
    char str[kMsgSize];
    const int n = attribute[0] == '\0'
                      ? std::snprintf(str, sizeof str,
                                      "Error writing [%s]: the old file's extended attributes "
                                      "cannot be read: %s",
                                      name.shown, std::strerror(err))
                      : std::snprintf(str, sizeof str,
                                      "Error writing [%s]: the old file's extended attribute %s "
                                      "cannot be kept: %s",
                                      name.shown, attribute, std::strerror(err));
    const CVeskFiles::TypedSpan span{std::strlen("Error writing ["), name.typed};
    v.Msg(n >= 0 && static_cast<std::size_t>(n) < sizeof str ? str : "Error writing", {&span, 1});
}

// Whether every level of the host path fits a file name of the host.
bool levels_fit(const char* host) {
    std::size_t run = 0;
    for (const char* c = host; *c != '\0'; ++c) {
        run = *c == '/' ? 0 : run + 1;
        if (run > NAME_MAX) return false;
    }
    return true;
}

// Step 1. The destination, one backslash and the stored name; the stored part must stay below the
// destination and the whole must fit, or the entry is refused with a message.
bool output_name(CVeskFiles& v, const char* directory, OutputName& name) {
    const long stored_at = hostpath::output_name(directory, v.FileRec.name.data(), name.shown);
    if (stored_at < 0) {
        char str[kMsgSize];
        std::snprintf(str, sizeof str, "Error creating [%.255s\\%.255s].", directory, v.FileRec.name.data());
        const CVeskFiles::TypedSpan dir{16, ::strnlen(directory, 255)};
        note_fault(v, CVeskFiles::s_Fault::OutputRefused, 0);
        v.Msg(str, {&dir, 1});
        return false;
    }
    // The destination, and the base name that begins a default name, are the user's text in the host's
    // encoding; only what the archive stores is code page 437.
    const std::size_t stored_len = ::strnlen(v.FileRec.name.data(), v.FileRec.name.size());
    name.destination = static_cast<std::size_t>(stored_at);
    name.typed = name.destination + std::min<std::size_t>(v.FileRec.typed_len, stored_len);
    if (std::strlen(name.shown) >= static_cast<std::size_t>(CVeskFiles::kNameSize) ||
        !hostpath::is_confined(name.shown + stored_at) ||
        !hostpath::to_host(name.shown, name.host, name.typed)) {
        note_fault(v, CVeskFiles::s_Fault::OutputRefused, 0);
        msg_name(v, "Error creating [%s].", name.shown, name.typed);
        return false;
    }
    // The directory part: everything before the last backslash, if that is not the first character.
    std::size_t k = std::strlen(name.shown);
    while (k > 1 && name.shown[k - 1] != '\\') --k;
    const std::size_t dir_len = k > 1 ? k - 1 : 0;
    std::memcpy(name.dir, name.shown, dir_len);
    name.dir[dir_len] = '\0';
    name.base = name.host + paths::last_level_at(name.host);
    // A name that could not be made whole (longer than a name may be, an empty last level, a level longer
    // than the host allows) is refused before any of its levels is made: a refused entry creates nothing,
    // and two entries whose names differ only past the 255th character never meet in one file.
    if (v.FileRec.long_len != 0 || name.base[0] == '\0' || !levels_fit(name.host)) {
        msg_name(v, "Error creating [%s].", name.shown, name.typed);
        return false;
    }
    return true;
}

// Step 3. The source of the bytes (copier.h); the index stays open all the while, and a data file that
// cannot be opened fails the entry, naming both the data file and the entry it was wanted for.
bool open_source(CVeskFiles& v, const OutputName& name, extraction::EntrySource& source) {
    if (source.open(v)) return true;
    note_fault(v, CVeskFiles::s_Fault::DataFileUnopenable, source.error());
    char text[CVeskFiles::kNameSize * 3 + 128];
    const int n = std::snprintf(text, sizeof text, "Error opening data file [%s] for [%s]: %s",
                                source.data_name(), name.shown, std::strerror(source.error()));
    const std::size_t data_len = std::strlen(source.data_name());
    const CVeskFiles::TypedSpan spans[] = {{25, data_len}, {25 + data_len + 7, name.typed}};
    v.Msg(n >= 0 && static_cast<std::size_t>(n) < sizeof text ? text : "Error opening data file", spans);
    return false;
}

// The output file in the directory the walk reached; refused with the reason where a stored level is a
// link, or where the walk did not get there.
bool open_output(CVeskFiles& v, const OutputName& name, const extraction::OutputDir& dir,
                 extraction::OutputFile& out, int ahead) {
    if (dir.link_end > 0) {
        // A stored level is a symbolic link: followed, it could lead anywhere.
        char str[kMsgSize];
        std::snprintf(str, sizeof str, "Error creating [%s]. [%.*s] is a symbolic link.", name.shown,
                      static_cast<int>(dir.link_end), name.dir);
        const CVeskFiles::TypedSpan spans[] = {
            {16, name.typed}, {16 + std::strlen(name.shown) + 4, std::min(name.typed, dir.link_end)}};
        note_fault(v, CVeskFiles::s_Fault::OutputRefused, 0);
        v.Msg(str, spans);
        return false;
    }
    if (ahead >= 0 ? out.adopt(dir.fd(), name.base, v, ahead)
                   : dir.reached && out.open(dir.fd(), name.base, v))
        return true;
    note_fault(v, CVeskFiles::s_Fault::OutputRefused, dir.reached ? errno : 0);
    msg_name(v, "Error creating [%s].", name.shown, name.typed);
    return false;
}

// The complete file made ahead for the entry (ahead.h), where one was made for these bytes in the directory
// reached; -1 for none. Only bytes that the archive holds whole, as they are stored, are made ahead.
int made_ahead(const CVeskFiles& v, const extraction::EntrySource& source, const extraction::OutputDir& dir,
               extraction::Ahead* ahead, std::uint64_t key) {
    if (ahead == nullptr || !source.is_archive() || source.mask() != 0 ||
        source.packing().method != CVeskFiles::s_Packing::None ||
        source.offset() + source.size() > v.veskf.size())
        return -1;
    const int fd = ahead->take(key, source.offset(), source.size());
    if (fd >= 0 && (!dir.reached || dir.link_end > 0 || !ahead->holds(dir.fd()))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Step 4. The full chunks with the percentage before each (drawn only when its text changes), then the
// last part, then the zeros owed for what the source could not supply. A file made ahead is complete: the
// same percentages are shown, and nothing is copied.
Copier::Status copy_with_progress(Copier& copier, std::uint32_t size, bool made) {
    const std::uint32_t buffc = size / kChunk;
    Copier::Status status = Copier::Status::Ok;
    int shown = -1;
    for (std::uint32_t k = 0; k < buffc && status == Copier::Status::Ok;) {
        const std::uint32_t m = buffc - k < kChunksPerStep ? buffc - k : kChunksPerStep;
        for (std::uint32_t j = k; j < k + m; ++j) {
            const int p = static_cast<int>(extraction::progress_percent(j, buffc));
            if (p == shown) continue;
            con::gotoxy(12, con::wherey());
            con::printf("%3i%%", p);
            shown = p;
        }
        if (!made) status = copier.copy(std::size_t{m} * kChunk);
        k += m;
    }
    if (made) return status;
    if (status == Copier::Status::Ok) status = copier.copy(size % kChunk);
    if (status == Copier::Status::Ok) status = copier.finish();
    return status;
}

// An entry that runs past the archive's end keeps its full length, the missing bytes written as zeros, as
// it always has; a line of its own under "Extracted" says so, and the entry is not counted as whole.
bool report_damaged(CVeskFiles& v, const OutputName& name, const Copier& copier) {
    note_fault(v, CVeskFiles::s_Fault::EntryDamaged, 0);
    if (v.MsgMode != CVeskFiles::NOMESSAGES && v.MsgSink == nullptr) con::write("\n", 1);
    char str[kMsgSize];
    const auto size = static_cast<unsigned long>(v.FileRec.size);
    const int n = std::snprintf(str, sizeof str, "Damaged [%s]: %lu of %lu bytes missing, written as zeros",
                                name.shown, static_cast<unsigned long>(copier.missing()), size);
    const CVeskFiles::TypedSpan span{9, name.typed};
    v.Msg(n >= 0 && static_cast<std::size_t>(n) < sizeof str ? str : "Damaged entry", {&span, 1});
    return false;
}

// Step 5. The file goes in place, or goes: every outcome is shown.
bool finish(CVeskFiles& v, const OutputName& name, extraction::OutputFile& out, const Copier& copier,
            Copier::Status status) {
    if (status == Copier::Status::Unpackable) {
        out.abandon();
        msg_name(v, "Error unpacking [%s]: its packed data are damaged.", name.shown, name.typed);
        return false;
    }
    if (status != Copier::Status::Ok) {
        out.abandon();
        note_fault(v,
                   status == Copier::Status::ReadError ? CVeskFiles::s_Fault::DataUnreadable
                                                       : CVeskFiles::s_Fault::WriteFailed,
                   copier.error());
        msg_error(v, status == Copier::Status::ReadError ? "Error reading" : "Error writing", name.shown,
                  name.typed, copier.error());
        return false;
    }
    v.Msg("Closing");
    if (!out.commit()) {
        const int err = errno;
        note_fault(v, out.refused() ? CVeskFiles::s_Fault::OutputRefused : CVeskFiles::s_Fault::WriteFailed,
                   err);
        errno = err;
        if (out.refused())
            msg_name(v, "Error creating [%s].", name.shown, name.typed);
        else if (out.attribute_refused() != nullptr)
            msg_attribute(v, name, out.attribute_refused(), err);
        else
            msg_error(v, "Error writing", name.shown, name.typed, errno);
        return false;
    }
    msg_name(v, "Extracted [%s]", name.shown, name.typed);
    return copier.missing() == 0 || report_damaged(v, name, copier);
}

} // namespace

bool CVeskFiles::Extract(const char* directory) { return extraction::extract(*this, directory, nullptr, 0); }

bool extraction::extract(CVeskFiles& v, const char* directory, Ahead* ahead, std::uint64_t key) {
    if (!v.veskf) return false;
    v.Fault = CVeskFiles::s_Fault{};

    OutputName name;
    if (!output_name(v, directory, name)) return false;

    // The walk leaves the directory it reached open, and the file is made in exactly that one.
    extraction::OutputDir dir;
    if (name.dir[0] != '\0') extraction::make_dirs(v, name.dir, name.typed, name.destination, dir);

    extraction::EntrySource source;
    if (!open_source(v, name, source)) return false;
    v.Msg("Extract: Seeking");
    // The copy reads at the entry's offset by itself and needs no seek. The seek stays because callers
    // have always found the archive stream at the entry's data afterwards; it only moves a position.
    if (source.is_archive()) v.veskf.seek(v.FileRec.offset);

    msg_name(v, "Creating [%s] ...", name.shown, name.typed);
    extraction::OutputFile out;
    const int made = made_ahead(v, source, dir, ahead, key);
    if (!open_output(v, name, dir, out, made)) return false;

    v.Msg("Copying.. ");
    // A device or pipe under the entry's name is written into as it is.
    Copier copier(source, out.fd(), out.regular() ? Copier::Destination::Made : Copier::Destination::Given);
    return finish(v, name, out, copier, copy_with_progress(copier, source.size(), made >= 0));
}
