// R, A, D and N: read the archive into a plan, change the plan, check it whole, lay it out with every
// other region where it was, write it through the archive writer.
#include "writer/edit.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/formats/table.h"
#include "archive/stream.h"
#include "archive/veskfs.h"
#include "console/plain.h"
#include "output/hostpath.h"
#include "plan/fields.h"
#include "plan/plan.h"
#include "writer/edit_bytes.h"
#include "writer/lump_forms.h"
#include "writer/manifest_text.h"
#include "writer/pack.h"
#include "writer/plan_check.h"
#include "writer/plan_read.h"
#include "writer/plan_rules.h"
#include "writer/plan_write.h"

namespace edit {
namespace {

namespace plain = con::plain;

// Where the directory is a file apart, the old data file's bytes stay in the new one at their places, so
// that the old directory, should it outlive the new data file's arrival, reads what it always read.
void keep_old_bytes(plan::Plan& p, const plan::Rules& rules, const plan::Entry& e) {
    if (rules.dir_place != plan::DirPlace::Apart || e.size == 0 || e.from != plan::From::Archive) return;
    plan::Gap g;
    g.at = e.from_offset;
    g.size = e.cut ? e.held : e.size;
    g.in_archive = true;
    if (g.size != 0) p.gaps.push_back(g);
}

class Editor {
public:
    Editor(CVeskFiles& v, const char* archive, const Request& r, const formats::Format& f) :
        v_(v), archive_(archive), r_(r), f_(f), rules_(*f.writer), dir_(directory_of(archive)) {}

    int run();

private:
    bool refuse(const std::string& text) {
        plain::error_line("%s: %s", archive_, text.c_str());
        return false;
    }
    bool open_files();
    bool stored_name(const std::string& typed, plan::Text& stored);
    bool bytes_for(plan::Entry& e, const std::string& file, const std::string& shown = {});
    // A texture WAD's new entry takes the type its bytes' layout shows, or its file's extension names
    // (.mip, .lmp, palette), as B does. A PNG is added as it is: R --png encodes one.
    void texture_type_of(plan::Entry& e, std::string file) {
        const bool wad2 = f_.word != nullptr && std::strcmp(f_.word, "wad2") == 0;
        const bool wad3 = f_.word != nullptr && std::strcmp(f_.word, "wad3") == 0;
        if (!wad2 && !wad3) return;
        const pack::Texture t = pack::texture_of(file, wad3, e.fd, e.from_offset, e.size);
        if (t.type != 0 && t.encoded == content::Kind::Data)
            p_.fields_for(e)[manifest::field_index(rules_.fields, plan::kTypeKey)] = {t.type, {}, true};
    }
    bool change();
    void remove_entries();
    bool check_rules();
    bool room_of_its_own(std::size_t i) const;
    void move_off_directory();
    void copy_old_span();

    CVeskFiles& v_;
    const char* archive_;
    const Request& r_;
    const formats::Format& f_;
    const plan::Rules& rules_;
    std::string dir_;
    plan::Plan p_;
    std::vector<Bytes> bytes_;
    Fd data_fd_;
    std::array<char, CVeskFiles::kNameSize> data_path_{};
    struct stat index_was_ {};
    struct stat data_was_ {};
};

// The archive (and its data file) as read: regular files, their state kept to see that nobody changed
// them by the time the new ones take their names.
bool Editor::open_files() {
    struct stat named {};
    if (::stat(archive_, &named) != 0 || ::fstat(v_.veskf.fd(), &index_was_) != 0 ||
        !S_ISREG(named.st_mode) || !S_ISREG(index_was_.st_mode))
        return refuse(std::string(r_.word) + " changes archives that are regular files; this one is not");
    if (named.st_dev != index_was_.st_dev || named.st_ino != index_was_.st_ino)
        return refuse("not changed: another process replaced it while the edit read it");
    if (rules_.dir_place != plan::DirPlace::Apart) return true;
    if (f_.data_file == nullptr || !f_.data_file(v_, data_path_))
        return refuse("the data file cannot be named");
    data_fd_ = Fd(open_without_waiting(data_path_.data(), O_RDONLY | O_CLOEXEC));
    if (data_fd_.get() < 0 || ::fstat(data_fd_.get(), &data_was_) != 0 || !S_ISREG(data_was_.st_mode))
        return refuse(std::string("the data file ") + data_path_.data() +
                      " cannot be opened: " + std::strerror(errno));
    return true;
}

// A name as typed, as the format stores it; refused when the format cannot hold it.
bool Editor::stored_name(const std::string& typed, plan::Text& kept) {
    std::string stored;
    if (rules_.name_width == 0) {
        if (typed == "-") return true;
        return refuse(std::string(f_.title) +
                      " entries have no stored names: give - as the name (the entry is known by its number)");
    }
    if (!pack::cp437_name(typed, stored))
        return refuse("the name '" + typed + "' holds a character that code page 437 does not have");
    // '#N' picks entry N wherever entries are named; and A '#3' FILE is most likely A '#3' without a name.
    if (typed.size() > 1 && typed[0] == '#' && typed.find_first_not_of("0123456789", 1) == std::string::npos)
        return refuse(
            "the name '" + typed + "' would be read as an entry's number: give another name" +
            (r_.kind == Kind::Add ? " (A '" + typed + "' NAME FILE adds after entry " + typed + ")" : ""));
    const std::size_t room = plan::given_name_room(rules_);
    if (stored.size() > room)
        return refuse(plan::name_too_long("the name '" + typed + "'", stored.size(), room,
                                          plan::given_name_reason(rules_), f_));
    if (const char* why = hostpath::refused_name(stored))
        return refuse("the name '" + typed + "' " + why + ": E and X would not extract the entry under it");
    kept = p_.keep(stored);
    return true;
}

bool Editor::bytes_for(plan::Entry& e, const std::string& file, const std::string& shown) {
    Bytes b;
    const std::string name = !shown.empty() ? shown : file == "-" ? std::string("standard input") : file;
    if (!open_bytes(file, dir_, rules_.max_size, b)) return refuse(name + ": " + std::strerror(errno));
    if (b.size > rules_.max_size) return refuse(plan::too_large(name, f_));
    e.from = plan::From::Descriptor;
    e.path = p_.keep(name); // for the reports
    e.fd = b.fd.get();
    e.from_offset = b.from;
    e.size = b.size;
    e.held = static_cast<std::uint32_t>(b.size); // no more than the format's largest, refused above
    e.cut = false;
    bytes_.push_back(std::move(b));
    if (rules_.check_entry != nullptr)
        if (const char* bad = rules_.check_entry(e)) return refuse(bad);
    return true;
}

// D: the named entries go in one pass, however many there are. An entry that shared a removed one's bytes
// holds them now, and the others that shared them share its.
void Editor::remove_entries() {
    std::vector<plan::Entry>& es = p_.entries;
    std::vector<bool> gone(es.size(), false);
    for (const std::uint32_t k : r_.entries) gone[k] = true;
    plan::share_without(p_, gone);
    std::size_t kept = 0;
    bool packed_from_here = false;
    for (std::size_t i = 0; i < es.size(); ++i) {
        plan::Entry& e = es[i];
        if (gone[i]) {
            keep_old_bytes(p_, rules_, e);
            // Where offsets follow from the sizes, what came after it moves up into its room.
            packed_from_here = rules_.data_place == plan::DataPlace::Packed;
            continue;
        }
        if (packed_from_here) e.has_offset = false;
        if (kept != i) es[kept] = e;
        ++kept;
    }
    es.erase(es.begin() + static_cast<std::ptrdiff_t>(kept), es.end());
    // With none left, nothing past the directory stays: a directory read on up to where the data begin
    // (DAT) would take the old bytes there for an entry.
    if (es.empty() && rules_.dir_place == plan::DirPlace::AfterHeader) p_.has_size = false;
}

// Whether entry i's new bytes may take its old place: no other entry's bytes lie there too (one that shared
// its bytes, one that overlaps them).
bool Editor::room_of_its_own(std::size_t i) const {
    const plan::Entry& me = p_.entries[i];
    for (std::size_t k = 0; k < p_.entries.size(); ++k) {
        const plan::Entry& e = p_.entries[k];
        if (k != i && e.has_offset && e.size != 0 && e.offset < me.offset + me.size &&
            me.offset < e.offset + e.size)
            return false;
    }
    return true;
}

bool Editor::change() {
    switch (r_.kind) {
    case Kind::Replace: {
        const std::size_t i = r_.entries.front();
        plan::Entry fresh = p_.entries[i];
        if (!bytes_for(fresh, r_.file, r_.file_shown)) return false;
        // Its own bytes again change nothing, also where another entry's bytes lie there too: nothing moves.
        const int source = rules_.dir_place == plan::DirPlace::Apart ? data_fd_.get() : v_.veskf.fd();
        if (same_as_stored(source, p_.entries[i], fresh)) return true;
        plan::detach(p_, i);
        keep_old_bytes(p_, rules_, p_.entries[i]);
        fresh.share = -1;
        // An offset past the archive's end (an empty entry may have any) is no room for new bytes.
        if (fresh.offset > p_.size) fresh.has_offset = false;
        p_.entries[i] = fresh;
        if (!room_of_its_own(i)) p_.entries[i].has_offset = false;
        return true;
    }
    case Kind::Rename: {
        if (rules_.name_width == 0)
            return refuse(std::string(f_.title) + " entries have no stored names: N has nothing to change");
        return stored_name(r_.name, p_.entries[r_.entries.front()].name);
    }
    case Kind::Delete: remove_entries(); return true;
    case Kind::Add: {
        const std::size_t at =
            r_.at_end ? p_.entries.size() : std::min<std::size_t>(r_.at, p_.entries.size());
        std::vector<plan::Entry> added(r_.additions.size());
        bytes_.reserve(r_.additions.size() + 1);
        for (std::size_t k = 0; k < added.size(); ++k) {
            if (!stored_name(r_.additions[k].name, added[k].name) ||
                !bytes_for(added[k], r_.additions[k].file))
                return false;
            texture_type_of(added[k], r_.additions[k].file);
        }
        plan::renumber_shares(p_, static_cast<std::int64_t>(at), static_cast<std::int64_t>(added.size()));
        p_.entries.insert(p_.entries.begin() + static_cast<std::ptrdiff_t>(at),
                          std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        return true;
    }
    }
    return false;
}

// The rules every plan of the format keeps, as B checks them.
bool Editor::check_rules() {
    plan::Broken b;
    return plan::keeps_rules(p_, rules_, f_, b) || refuse(b.reason);
}

// Where everything that stays keeps its place, the old archive is copied whole as far as the new one
// reaches, in one copy that the kernel makes (and a file system that shares blocks shares); the entries
// that stand there already are not copied again, and what changed is written over it. The rooms of
// deleted entries and of a directory that moved keep their old bytes, which nothing points to.
void Editor::copy_old_span() {
    const std::uint64_t span = std::min(p_.size, p_.total);
    p_.gaps.clear();
    plan::Gap whole;
    whole.at = 0;
    whole.size = span;
    whole.in_archive = true;
    p_.gaps.push_back(whole);
    for (plan::Entry& e : p_.entries)
        e.in_place = e.from == plan::From::Archive && e.placed == e.from_offset && e.placed + e.size <= span;
}

// A directory right after the header is written anew where it stood: an entry recorded inside its room (its
// bytes are the old directory's) is laid out anew, its bytes read from where they were.
void Editor::move_off_directory() {
    if (rules_.dir_place != plan::DirPlace::AfterHeader || !p_.has_directory) return;
    const std::uint64_t end = p_.directory + p_.directory_bytes;
    for (plan::Entry& e : p_.entries)
        if (e.has_offset && e.size != 0 && e.offset >= p_.directory && e.offset < end) e.has_offset = false;
}

int Editor::run() {
    if (!open_files()) return 1;
    std::string why;
    // In place, the gaps only bound where moved bytes may go: an edit that moves nothing never looks for them.
    const bool in_place = plan::keeps_places(rules_);
    plan::Reading how;
    how.gaps = in_place ? plan::Gaps::Later : plan::Gaps::Read;
    if (!plan::read(v_, p_, why, how)) {
        refuse("cannot be changed: " + why);
        return 1;
    }
    if (!change() || !check_rules()) return 1;
    move_off_directory();
    p_.keep_places = true;
    plan::lay_out(p_, rules_);
    plan::settle_covered(p_, rules_, -1, v_.veskf.fd());
    if (!p_.kept && !p_.known.empty()) {
        if (!plan::find_gap_places(v_, p_, why)) {
            refuse("cannot be changed: " + why);
            return 1;
        }
        plan::lay_out(p_, rules_);
        plan::settle_covered(p_, rules_, -1, v_.veskf.fd());
    }
    if (p_.keep_places) copy_old_span();
    if (const std::string past = plan::past_reach(p_, rules_, f_); !past.empty()) {
        refuse(past);
        return 1;
    }
    const bool apart = rules_.dir_place == plan::DirPlace::Apart;
    const int source = apart ? data_fd_.get() : v_.veskf.fd();
    const plan::Unchanged unchanged{&index_was_, apart ? &data_was_ : nullptr};
    if (!plan::write(p_, rules_, -1, source, archive_, apart ? data_path_.data() : nullptr, why, unchanged)) {
        refuse("not changed: " + why);
        return 1;
    }
    return 0;
}

} // namespace

int apply(CVeskFiles& v, const char* archive, const Request& r) {
    const formats::Format* f = formats::format_of(v.VeskfInfo.type);
    if (f == nullptr || f->writer == nullptr) {
        plain::error_line("%s: %s does not change %s archives%s%s", archive, r.word,
                          f != nullptr ? f->title : "these",
                          f != nullptr && f->unwritten != nullptr ? ": " : "",
                          f != nullptr && f->unwritten != nullptr ? f->unwritten : "");
        return 1;
    }
    Editor editor(v, archive, r, *f);
    return editor.run();
}

} // namespace edit
