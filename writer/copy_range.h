// One range of a file copied into the new archive: in the kernel where the file systems allow it (sharing
// blocks where they can), else through one fixed buffer; the holes of the source stay holes.
#pragma once

#include <cstdint>

namespace commit {

// Copies n bytes of `src` from src_at to dst_at of `dst`. Where `src` has a hole, nothing is copied and
// `dst` reads zeros there (a hole too, where its file system makes one). `unsent` counts what was copied
// since the disk was last set to work. False with errno set; EIO when `src` ends before.
bool copy_range(int src, std::uint64_t src_at, int dst, std::uint64_t dst_at, std::uint64_t n,
                std::uint64_t& unsent);

} // namespace commit
