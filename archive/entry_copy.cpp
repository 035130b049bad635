// An entry's bytes into a descriptor of the caller's: extraction's copy, with the caller's destination
// taken as it is.
#include "archive/entry_copy.h"

#include "archive/copier.h"
#include "archive/veskfs.h"

namespace entry_copy {
namespace {

using extraction::Copier;

Outcome run(Copier& copier, std::uint64_t size) {
    Copier::Status s = copier.copy(size);
    if (s == Copier::Status::Ok) s = copier.finish();
    switch (s) {
    case Copier::Status::Ok: return {};
    case Copier::Status::ReadError: return {Status::ReadError, copier.error()};
    case Copier::Status::Damaged: return {Status::Damaged, 0};
    default: return {Status::WriteError, copier.error()};
    }
}

} // namespace

Outcome copy(int src, std::uint64_t offset, std::uint64_t size, int dst, std::uint8_t mask) {
    Copier copier(src, offset, mask, dst, Copier::Destination::Given);
    return run(copier, size);
}

Outcome write_entry(const CVeskFiles& v, int dst) {
    extraction::EntrySource source;
    if (!source.open(v)) return {Status::DataFileError, source.error()};
    Copier copier(source, dst, Copier::Destination::Given);
    return run(copier, source.size());
}

} // namespace entry_copy
