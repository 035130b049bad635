// -o convert: beside each entry that holds a picture, a sound or music, its converted file (PNG, WAV, MIDI)
// under the entry's path and the form's extension. Which entries convert, and to how many bytes, is
// decided when the mount is made (every entry read and converted once); a converted file's bytes are made
// again when it is opened, and kept in the reader's cache.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "content/convert.h"
#include "content/palette.h"
#include "mount/archive.h"
#include "mount/reader.h"
#include "plan/arena.h"

namespace mount {

class Conversions {
public:
    // Reads and converts every entry; adds the converted files to `files`.
    void find(const Archive& a, Reader& r, std::vector<FileSpec>& files);
    // The converted size of an entry's file.
    std::uint64_t size(std::uint32_t entry) const { return sizes_[entry]; }
    // The converted bytes of entry `entry` and its kind; Kind::Data (and nothing) when it does not convert
    // or its bytes cannot be read.
    content::Kind make(Reader& r, std::uint32_t entry, std::vector<std::uint8_t>& out);

private:
    content::EntryContext context(std::uint32_t entry) const;

    const Archive* archive_ = nullptr;
    content::Family family_ = content::Family::Paths;
    std::vector<content::Placement> places_;
    content::Palette palette_ = content::builtin_palette();
    std::vector<std::uint64_t> sizes_;
    plan::Arena paths_;
    std::mutex lock_; // one converter, its buffers kept from one entry to the next
    content::Converter converter_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace mount
