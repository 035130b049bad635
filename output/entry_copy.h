// One entry's bytes into a descriptor that the caller owns (a pipe, a file, a device): exactly the bytes
// that extraction writes into the entry's file, for the command that prints an entry.
#pragma once

#include <cstdint>

#include "archive/veskfs.h"

namespace entry_copy {

// Unpackable: a packed entry whose packed data cannot be unpacked.
// Damaged: the entry runs past the end of the file that holds its data; only the bytes held were written.
enum class Status { Ok, ReadError, WriteError, DataFileError, Damaged, Unpackable };

struct Outcome {
    Status status = Status::Ok;
    int error = 0;             // errno of the failure
    std::uint64_t written = 0; // Damaged: the bytes the file holds, all written
    bool ok() const { return status == Status::Ok; }
};

// Writes `size` bytes of the file `src` from `offset` on to `dst`, at dst's own position: the bytes that
// lie past the end of `src` as zeros, every stored byte XOR `mask` (WTN's scrambling; 0 for none). The
// destination is never truncated or replaced (copier.h, its policy Given).
Outcome copy(int src, std::uint64_t offset, std::uint64_t size, int dst, std::uint8_t mask);

// The entry that FileRec describes, from the file that holds its data (the format's data file where it
// has one, RollCage's: DataFileError says that it cannot be opened). An entry that runs past that file's end
// gets only the bytes the file holds, and is Damaged; nothing stands for the rest.
Outcome write_entry(const CVeskFiles& v, int dst);

// The size of the file that holds the entries' data (the archive, or the format's data file); -1 when it
// cannot be told.
std::int64_t data_size(const CVeskFiles& v);

// How many bytes of the entry that FileRec describes lie past the end of a data file of `size` bytes: more
// than 0 for a damaged entry (one whose offset and size run past the archive's end, a size that wrapped).
// A packed entry's bytes in the archive are its packed ones.
inline std::uint64_t bytes_past_end(const CVeskFiles& v, std::uint64_t size) {
    const std::uint32_t held =
        v.FileRec.packing.method != CVeskFiles::s_Packing::None ? v.FileRec.packing.stored : v.FileRec.size;
    const std::uint64_t end = std::uint64_t{v.FileRec.offset} + held;
    if (end <= size) return 0;
    return v.FileRec.offset >= size ? held : end - size;
}

} // namespace entry_copy
