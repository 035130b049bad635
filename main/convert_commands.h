// The conversions of P and R (convert_commands.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "archive/veskfs.h"
#include "main/content_entry.h"

namespace plain_commands {

// P NAME --png|--wav|--mid on an open archive: the entry converted, into dst; exit 1 when the entry does
// not decode as that kind.
int print_converted(CVeskFiles& v, const char* archive, const char* what, const detail::Conversion& c,
                    int dst);

// R's new bytes encoded from `file`: held in a memory file, named by `path` for the edit to read, shown in
// its reports as `shown`.
struct Encoding {
    int fd = -1;
    std::string path, shown;
    Encoding() = default;
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;
    ~Encoding();
};
int encode_for_replace(CVeskFiles& v, const char* archive, std::uint32_t n, const char* file,
                       const detail::Conversion& c, Encoding& out);

} // namespace plain_commands
