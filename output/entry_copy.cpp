// An entry's bytes into a descriptor of the caller's: extraction's copy, with the caller's destination
// taken as it is.
#include "output/entry_copy.h"

#include <array>
#include <sys/stat.h>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "output/copier.h"

namespace entry_copy {
namespace {

using extraction::Copier;

// The zeros owed are written only after a copy that went well; a failure of finish() itself goes
// through the same switch.
Outcome run_finish(Copier& copier, Copier::Status s) {
    if (s == Copier::Status::Ok) s = copier.finish();
    switch (s) {
    case Copier::Status::Ok: return {};
    case Copier::Status::ReadError: return {Status::ReadError, copier.error()};
    case Copier::Status::Unpackable: return {Status::Unpackable, 0};
    default: return {Status::WriteError, copier.error()};
    }
}

} // namespace

Outcome copy(int src, std::uint64_t offset, std::uint64_t size, int dst, std::uint8_t mask) {
    Copier copier(src, offset, mask, dst, Copier::Destination::Given);
    return run_finish(copier, copier.copy(size));
}

Outcome write_entry(const CVeskFiles& v, int dst) {
    // Declared before the copier, which only borrows the descriptor: a data file opened here stays
    // open until the copy is over.
    extraction::EntrySource source;
    if (!source.open(v)) return {Status::DataFileError, source.error()};
    Copier copier(source, dst, Copier::Destination::Given);
    const Copier::Status s = copier.copy(source.size());
    // Asked before run_finish, whose finish() would write the owed zeros. With a size of 100 and
    // 30 bytes missing, 70 are reported as written and the 30 are left out.
    if (s == Copier::Status::Ok && copier.missing() != 0)
        return {Status::Damaged, 0, source.size() - copier.missing()};
    return run_finish(copier, s);
}

std::int64_t data_size(const CVeskFiles& v) {
    const formats::Format* format = formats::format_of(v.VeskfInfo.type);
    struct stat st {};
    if (format == nullptr || format->data_file == nullptr) {
        const int fd = v.veskf.fd();
        return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    }
    std::array<char, CVeskFiles::kNameSize> path{};
    // Only a regular file's st_size tells how many bytes it holds, so a directory or pipe under
    // the data file's name gives -1.
    if (!format->data_file(v, path) || ::stat(path.data(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

} // namespace entry_copy
