// E, ED and EF look ahead of their walk: a second reading of the archive finds the entries that the
// patterns take next, and the pool (output/ahead.h) makes their files while the walk shows and names the
// ones before. Only entries of the walk's own directory are made ahead: those whose stored names have no
// directory part, whose bytes the archive holds whole as they are stored, and that are small.
#pragma once

#include <cstdint>

#include "archive/veskfs.h"
#include "output/ahead.h"

class ExtractAhead {
public:
    // `directory`: ED's destination, or null for the current directory.
    explicit ExtractAhead(const char* directory);
    ExtractAhead(const ExtractAhead&) = delete;
    ExtractAhead& operator=(const ExtractAhead&) = delete;

    // The pool, for the walk's extraction of an entry; null when it makes nothing.
    extraction::Ahead* pool() { return pool_.on() ? &pool_ : nullptr; }
    // After the walk extracted entry n: the entries after it that the patterns take, queued as far as the
    // pool has room and up to the first that the walk will make itself.
    void after(std::uint32_t n);

private:
    bool open_reader();
    enum class Take { Skip, Ahead, Itself };
    Take wanted(std::uint32_t m);

    const char* directory_;
    CVeskFiles reader_;
    extraction::Ahead pool_;
    std::uint32_t next_ = 0; // the next entry the reader looks at
    bool itself_ = false;    // next_ was read: the walk makes that one itself
    bool opened_ = false;
    bool held_ = false; // the pool holds the directory
};
