// One entry's bytes into a descriptor that the caller owns (a pipe, a file, a device): exactly the bytes
// that extraction writes into the entry's file, for the command that prints an entry.
#pragma once

#include <cstdint>

class CVeskFiles;

namespace entry_copy {

// Damaged: a packed entry whose data cannot be unpacked.
enum class Status { Ok, ReadError, WriteError, DataFileError, Damaged };

struct Outcome {
    Status status = Status::Ok;
    int error = 0; // errno of the failure
    bool ok() const { return status == Status::Ok; }
};

// Writes `size` bytes of the file `src` from `offset` on to `dst`, at dst's own position: the bytes that
// lie past the end of `src` as zeros, every stored byte XOR `mask` (WTN's scrambling; 0 for none). The
// destination is never truncated or replaced (copier.h, its policy Given).
Outcome copy(int src, std::uint64_t offset, std::uint64_t size, int dst, std::uint8_t mask);

// The entry that FileRec describes, from the file that holds its data (the format's data file where it
// has one, RollCage's: DataFileError says that it cannot be opened).
Outcome write_entry(const CVeskFiles& v, int dst);

} // namespace entry_copy
