// The mount's file system: the operations libfuse calls, over the archive, its path table and its reader.
#pragma once

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <string>

#include "mount/archive.h"
#include "mount/convert.h"
#include "mount/reader.h"
#include "mount/table.h"

namespace mount {

// What the operations share: one per mount, the file system's private data.
struct Mounted {
    explicit Mounted(const Archive& a) : archive(a), reader(a) {}
    const Archive& archive;
    Table table;
    Reader reader;
    std::string shown;     // the archive's path as typed, for the log
    int folder_fd = -1;    // the archive's folder, opened before the mount (it may lie below it)
    std::string base;      // the archive's name in that folder
    std::mutex watch_lock; // when the archive was last looked at, and whether a change was told
    std::chrono::steady_clock::time_point watched{};
    bool told = false;
    // Files are opened without a message to the mount (the kernel's zero-message open): a plain archive's
    // files need nothing per open, and each open saves a round trip.
    bool open_free = false;
    bool convert = false; // -o convert: the converted files beside the stored ones
    Conversions conversions;
};

// The operations, every one read-only.
const fuse_operations& operations();

// One line of the log: standard error while in the foreground (after "tovrak-mount: "), the system log
// once in the background.
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_to_syslog();

} // namespace mount
