// The second reading of the archive that feeds the pool of E, ED and EF.
#include "main/extract_ahead.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/formats/table.h"
#include "main/main.h"

namespace {

// The pool's threads for the directory the files go to; none where it cannot be opened yet.
unsigned threads_for(const char* directory) {
    if (directory == nullptr) return extraction::Ahead::threads_for(AT_FDCWD);
    const int fd = ::open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    const unsigned n = extraction::Ahead::threads_for(fd >= 0 ? fd : AT_FDCWD);
    if (fd >= 0) ::close(fd);
    return n;
}

} // namespace

ExtractAhead::ExtractAhead(const char* directory) : directory_(directory), pool_(threads_for(directory)) {
    reader_.MsgMode = CVeskFiles::NOMESSAGES;
}

// The same archive opened again, read by the same patterns; none for a pipe's copy or another file.
bool ExtractAhead::open_reader() {
    opened_ = true;
    const formats::Format* f = formats::format_of(veskf.VeskfInfo.type);
    if (f == nullptr || f->data_mask != 0 || f->data_file != nullptr) return false;
    struct stat st {};
    const char* path = veskf.VeskfInfo.filenm.data();
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || !veskf.IsArchiveFile(st)) return false;
    if (reader_.Open(path) == 0 || reader_.VeskfInfo.type != veskf.VeskfInfo.type ||
        reader_.VeskfInfo.files_count != veskf.VeskfInfo.files_count)
        return false;
    reader_.FileToFind = veskf.FileToFind;
    reader_.FilesToFind = veskf.FilesToFind;
    return true;
}

// Whether entry m is taken by the patterns, and by whom.
ExtractAhead::Take ExtractAhead::wanted(std::uint32_t m) {
    reader_.ReadRec(static_cast<long>(m));
    UpStr(reader_.FileRec.name.data());
    const CVeskFiles::s_FileRec& r = reader_.FileRec;
    if (r.set == 0 || reader_.IsThisFileToFind() == 0) return Take::Skip;
    const bool ahead = std::strchr(r.name.data(), '\\') == nullptr &&
                       r.packing.method == CVeskFiles::s_Packing::None && r.long_len == 0 &&
                       r.size <= extraction::Ahead::kMost &&
                       std::uint64_t{r.offset} + r.size <= veskf.veskf.size();
    return ahead ? Take::Ahead : Take::Itself;
}

void ExtractAhead::after(std::uint32_t n) {
    if (!pool_.on()) return;
    pool_.drop_until(n);
    if (!opened_ && !open_reader()) pool_.stop();
    if (!held_) {
        // ED's destination is made by the first entry extracted into it.
        const int fd =
            directory_ != nullptr ? ::open(directory_, O_PATH | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
        held_ = (directory_ == nullptr || fd >= 0) && pool_.into(fd);
        if (fd >= 0) ::close(fd);
        if (!held_) return;
    }
    if (next_ <= n) {
        next_ = n + 1;
        itself_ = false;
    }
    if (itself_ || !pool_.low()) return;
    while (pool_.room() && next_ < veskf.VeskfInfo.files_count) {
        const Take t = wanted(next_);
        if (t == Take::Itself) {
            itself_ = true; // queued on once the walk has made it
            break;
        }
        if (t == Take::Ahead)
            pool_.put(next_, veskf.veskf.fd(), reader_.FileRec.offset, reader_.FileRec.size);
        ++next_;
    }
    pool_.go();
}
