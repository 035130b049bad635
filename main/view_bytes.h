// The bytes of the entry that the view shows, read where they are asked for and never whole: an entry of any
// size costs the view a few fixed buffers. A packed entry gives its unpacked bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "archive/runs.h"
#include "archive/veskfs.h"
#include "output/copier.h"

namespace view {

class EntryBytes {
public:
    EntryBytes() = default;
    EntryBytes(const EntryBytes&) = delete;
    EntryBytes& operator=(const EntryBytes&) = delete;

    // The entry that FileRec describes. False when the file that holds its data cannot be opened.
    bool open(const CVeskFiles& v);

    // The bytes the view can show: the entry's size, or, for an entry that runs past the end of the file
    // holding its data, the bytes that file holds.
    std::uint32_t size() const { return held_; }
    // The size the directory gives.
    std::uint32_t claimed() const { return claimed_; }
    bool packed() const { return src_.packing().method != CVeskFiles::s_Packing::None; }
    // The packed data could not be unpacked (or read) up to the end: the first byte that was not made.
    bool damaged() const { return damaged_; }
    std::uint64_t damaged_at() const { return damaged_at_; }

    // Up to n bytes from `at` on into `out`; fewer at the end, or where packed data fail.
    std::size_t read(std::uint64_t at, std::uint8_t* out, std::size_t n);

private:
    std::size_t read_plain(std::uint64_t at, std::uint8_t* out, std::size_t n);
    std::size_t read_packed(std::uint64_t at, std::uint8_t* out, std::size_t n);
    void restart_unpacking();

    extraction::EntrySource src_;
    std::uint32_t claimed_ = 0;
    std::uint32_t held_ = 0;
    bool damaged_ = false;
    std::uint64_t damaged_at_ = 0;
    // A packed entry is unpacked in order: a read behind the bytes made so far starts again from its start.
    std::optional<extraction::RunUnpacker> unpack_;
};

} // namespace view
