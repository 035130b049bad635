// X makes the coming small entries of a directory from the pool of output/ahead.h while it names the ones
// before, in the plan's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/path_split.h"
#include "output/ahead.h"
#include "plan/plan.h"
#include "writer/plan_read.h"

namespace unpack {

// The pool (output/ahead.h) makes the coming small entries of the directory entry i is written to, stored
// as they are and held whole, while the loop names the ones before.
class Ahead {
public:
    // `on` false: nothing is made ahead.
    Ahead(int root, const plan::Plan& p, const plan::DataSource& data, std::uint8_t mask, bool on = true) :
        pool_(mask == 0 && on ? extraction::Ahead::threads_for(root) : 0), p_(p), data_(data) {}
    // Entry i's file made ahead in its directory `at`; -1 for none.
    int take(std::size_t i, int at) {
        const plan::Entry& e = p_.entries[i];
        if (at < 0 || !fits(e) || !into(at, paths::folder_part(e.path))) return -1;
        return pool_.take(i, e.offset, static_cast<std::uint32_t>(e.held));
    }
    // After entry i, written in `at`: the next ones of that directory queued, up to the first that the
    // loop makes itself.
    void after(std::size_t i, int at) {
        pool_.drop_until(i);
        if (next_ <= i) next_ = i + 1;
        const std::string_view dir = paths::folder_part(p_.entries[i].path);
        if (!pool_.low() || at < 0 || !into(at, dir)) return;
        for (; pool_.room() && next_ < p_.entries.size(); ++next_) {
            const plan::Entry& n = p_.entries[next_];
            if (!fits(n) || paths::folder_part(n.path) != dir) break;
            pool_.put(next_, data_.fd, n.offset, static_cast<std::uint32_t>(n.held));
        }
        pool_.go();
    }

private:
    // The pool set to the directory `at`, the one of the plan's `dir`. The directories give one descriptor
    // to a directory for as long as its entries follow each other, so the pool's check of what `at` is
    // (a call for each) is made only when either changes.
    bool into(int at, std::string_view dir) {
        if (at == held_at_ && dir == held_dir_) return true;
        held_at_ = -1;
        if (!pool_.into(at)) return false;
        held_at_ = at;
        held_dir_ = dir;
        return true;
    }
    static bool fits(const plan::Entry& e) {
        return e.packing == 0 && !e.cut && e.held == e.size && e.size <= extraction::Ahead::kMost;
    }
    extraction::Ahead pool_;
    const plan::Plan& p_;
    const plan::DataSource& data_;
    std::size_t next_ = 0;
    int held_at_ = -1;
    std::string_view held_dir_;
};

} // namespace unpack
