// The copy of one entry's bytes, for extraction (into the file made for the entry) and for the command
// that prints an entry (into a descriptor of the caller's).
//
// What the bytes are is decided here once: the stored bytes from the entry's offset, read from the archive
// or from the format's data file (RollCage's), WTN's scrambling undone, and zero bytes for what the source
// cannot supply (it ends early). How they move follows the destination: the kernel's own copy where it is
// fast (splice into a pipe, copy_file_range between page-aligned places of two files, sendfile elsewhere),
// otherwise one fixed buffer. The destination's policy is the only difference between the two callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/types.h>

#include "archive/runs.h"
#include "archive/veskfs.h"

namespace extraction {

// The current entry's bytes: where they are read (the archive, or the data file of a format that keeps its
// data apart, opened for the entry and closed with this object), from which offset, how many, and how they
// are unscrambled.
class EntrySource {
public:
    EntrySource() = default;
    EntrySource(const EntrySource&) = delete;
    EntrySource& operator=(const EntrySource&) = delete;
    ~EntrySource();

    // The source of the entry that FileRec describes. False when a data file is wanted and cannot be opened
    // (a named pipe as the data file fails too, as pread cannot read it); error() tells why and data_name()
    // names what was tried.
    bool open(const CVeskFiles& v);

    int fd() const { return fd_; }
    std::uint64_t offset() const { return offset_; }
    std::uint32_t size() const { return size_; }
    // The format's data scrambling: each byte XOR mask (0 for none, WTN's is 0x88).
    std::uint8_t mask() const { return mask_; }
    // How the entry's bytes are stored: packed ones are unpacked on the way.
    const CVeskFiles::s_Packing& packing() const { return packing_; }
    bool is_archive() const { return own_ < 0; }
    // The archive's opening (ArchiveStream::opening) when the bytes come from it; 0 for a data file.
    std::uint64_t opening() const { return opening_; }
    const char* data_name() const { return data_name_.data(); }
    int error() const { return err_; }

private:
    int fd_ = -1;
    int own_ = -1;
    std::uint64_t opening_ = 0;
    std::uint64_t offset_ = 0;
    std::uint32_t size_ = 0;
    std::uint8_t mask_ = 0;
    CVeskFiles::s_Packing packing_{};
    int err_ = 0;
    std::array<char, CVeskFiles::kNameSize> data_name_{};
};

class Copier {
public:
    // Unpackable: the entry's packed data cannot be unpacked (runs.h).
    enum class Status { Ok, ReadError, WriteError, Unpackable };

    // What the copy may assume of its destination and do to it.
    enum class Destination {
        // The regular file that extraction made for the entry: empty and written from its start, so a tail
        // of zeros can always be left as a hole. (A device or pipe that extraction writes into is Given.)
        Made,
        // A descriptor of the caller's (a pipe, a file, a device), taken as it is: written at its own
        // position, never truncated or replaced, a hole left only at the end of a file not opened for
        // appending.
        Given,
    };

    // The most that one step of the buffer moves.
    static constexpr std::size_t kBufferSize = 1040000;

    // Reads `src` from `offset` on, every byte XOR `mask`, and writes `dst`. The descriptors stay the
    // caller's. A non-blocking destination is waited for. `opening` names the archive's opening when `src`
    // is the archive stream (0 otherwise), so that the buffer's window need not be checked for every entry.
    Copier(int src, std::uint64_t offset, std::uint8_t mask, int dst, Destination policy,
           std::uint64_t opening = 0);
    // The entry's bytes as extraction gives them: a packed entry unpacked.
    Copier(const EntrySource& src, int dst, Destination policy);
    // From here on the source's bytes are packed as `packing` says and unpack to `size` bytes: the copy
    // gives those (asked for no more than `size`).
    void unpack(const CVeskFiles::s_Packing& packing, std::uint32_t size);

    // Copies the next n bytes; what lies past the source's end is owed as zeros.
    Status copy(std::uint64_t n);
    // Writes the zero bytes owed: a hole where the policy allows one, written zeros elsewhere.
    Status finish();
    // Why the last step failed (an errno value).
    int error() const { return err_; }
    // How many of the bytes asked for so far the source could not supply: they lie past its end (an entry
    // that runs past the archive's end is damaged). finish() writes them as zeros; counted all the same.
    std::uint64_t missing() const { return missing_; }

private:
    // How the bytes move: the kernel's ways first, each falling back to the next that works here.
    // Unpack: a packed entry, unpacked into the buffer.
    enum class Way { Splice, CopyRange, Sendfile, Buffer, Unpack };

    Status fail(Status s);
    Status kernel_step(std::size_t ask);
    Status buffer_step(std::size_t ask);
    Status unpack_step(std::size_t ask);
    bool hole_fits(off_t& end) const;

    int src_;
    std::uint64_t opening_;
    std::uint64_t src_off_;
    std::uint8_t mask_;
    int dst_;
    Destination policy_;
    bool regular_ = false;
    Way way_ = Way::Buffer;
    bool src_end_ = false;
    std::uint64_t zeros_ = 0;
    std::uint64_t missing_ = 0;
    int err_ = 0;
    std::optional<RunUnpacker> unpack_;
};

} // namespace extraction
