// B of a plain directory: the walk of its files, their names in code page 437, the format the archive's
// extension (or --format) names, and the plan of entries named by their paths.
#include "writer/pack_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/formats/table.h"
#include "archive/path_split.h"
#include "console/cp437.h"
#include "output/open_below.h"
#include "plan/fields.h"
#include "writer/lump_forms.h"
#include "writer/manifest_text.h"
#include "writer/pack.h"
#include "writer/plan_rules.h"
#include "writer/wad_folder.h"

namespace pack {
namespace {

// A walk of a plain directory: the files found (paths kept in the plan's arena), and the names of the
// directories being walked, a run for each level, kept apart.
struct Walk {
    std::vector<plan::Text> files;
    std::vector<std::string_view> names;
    plan::Arena names_text;
    std::string path;
};

// Every file below `dir`, relative to it, in name order; the archive being built is not among them.
bool list_files(int dir, std::string_view prefix, const plan::Targets& skip, plan::Plan& p, Walk& w,
                plan::Refusal& r) {
    const int fd = retry_openat(dir, prefix.empty() ? "." : prefix.data(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        if (fd >= 0) ::close(fd);
        return r.refuse(prefix, std::strerror(errno));
    }
    const std::size_t first = w.names.size();
    while (const dirent* e = ::readdir(listing)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        w.names.push_back(w.names_text.keep(e->d_name));
    }
    const std::size_t end = w.names.size();
    std::sort(w.names.begin() + static_cast<std::ptrdiff_t>(first), w.names.end());
    bool ok = true;
    for (std::size_t k = first; k < end && ok; ++k) {
        const std::string_view name = w.names[k];
        struct stat st {};
        if (::fstatat(::dirfd(listing), name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (skip.is(st) != nullptr) continue;
        w.path.assign(prefix);
        if (!w.path.empty()) w.path += '/';
        w.path += name;
        const plan::Text path = p.keep(w.path);
        if (S_ISDIR(st.st_mode))
            ok = list_files(dir, path, skip, p, w, r);
        else
            w.files.push_back(path); // a link or a special file is judged when it is opened
    }
    w.names.resize(first);
    ::closedir(listing);
    return ok;
}

} // namespace

bool cp437_name(std::string_view path, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < path.size();) {
        const auto b = static_cast<unsigned char>(path[i]);
        if (b < 0x80) {
            name += path[i++];
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = con::utf8_decode(path.substr(i), cp);
        const int byte = n == 0 ? -1 : con::cp437_from_codepoint(cp);
        if (byte < 0) return false;
        name += static_cast<char>(byte);
        i += n;
    }
    return true;
}

namespace {

// Why a directory cannot be packed into an archive of this extension: the extensions that can be, and the
// manifest that builds the formats no extension names.
std::string no_directory_format(const std::string& ext) {
    std::string keyed;
    std::string others;
    for (const formats::Format* f : formats::kFormats) {
        if (f->writer == nullptr || f->word == nullptr) continue;
        std::string& list = f->writer->key != nullptr ? keyed : others;
        const std::string item = f->writer->key != nullptr ? std::string(".") + f->writer->key : f->word;
        if (list.find(item + ",") != std::string::npos || list.ends_with(item)) continue; // .wad twice
        list += (list.empty() ? "" : ", ") + item;
    }
    return "a directory is packed only into an archive named " + keyed + " (the extension" +
           (ext.empty() ? " is missing" : " ." + ext + " is none of them") +
           "); the other formats that B writes (" + others +
           ") are named by --format WORD after the directory, or built from a manifest: put one in the "
           "directory, beginning with 'format', a tab and the format's word (X writes one when it unpacks "
           "such an archive)";
}

// The format a directory is packed into: the one `word` names (--format), else the archive's extension's.
bool directory_format(const char* archive, const std::string& word, plan::Plan& p, const plan::Rules*& rules,
                      plan::Refusal& r) {
    if (!word.empty()) {
        const formats::Format* f = manifest::format_by_word(word);
        if (f == nullptr || f->writer == nullptr)
            return r.refuse(word, "is no format that B writes (" + written_formats() + ")");
        rules = f->writer;
        for (std::size_t k = 0; k < formats::kFormats.size(); ++k)
            if (formats::kFormats[k] == f) p.type = static_cast<int>(k);
        return true;
    }
    const char* dot = std::strrchr(archive + paths::last_level_at(archive), '.');
    std::string ext = dot != nullptr ? dot + 1 : "";
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::size_t k = 0; k < formats::kFormats.size(); ++k) {
        const formats::Format* f = formats::kFormats[k];
        if (f->writer != nullptr && f->writer->key != nullptr && ext == f->writer->key) {
            rules = f->writer;
            p.type = static_cast<int>(k);
        }
    }
    return rules != nullptr || r.refuse(archive, no_directory_format(ext));
}

} // namespace

// The plan of a plain directory: its files as entries named by their paths, levels joined as the format
// joins them, in the format that the archive's extension (or --format) names; a Doom WAD's as a folder of
// maps and namespaces.
bool plan_directory(const char* archive, const std::string& folder, const std::string& format, int dir,
                    const plan::Targets& targets, plan::Plan& p, const plan::Rules*& rules,
                    plan::Refusal& r) {
    if (!directory_format(archive, format, p, rules, r)) return false;
    const formats::Format* f = formats::format_of(p.type);
    const char* word = f != nullptr && f->word != nullptr ? f->word : "";
    if (std::strcmp(word, "pwad") == 0 || std::strcmp(word, "iwad") == 0)
        return plan_wad_folder(folder, dir, targets, word[0] == 'p', p, r);
    Walk w;
    if (!list_files(dir, "", targets, p, w, r)) return false;
    p.entries.reserve(w.files.size());
    std::string shown;
    std::string name;
    for (const plan::Text path : w.files) {
        plan::Entry& e = p.entries.emplace_back();
        shown.assign(path);
        const bool textures = std::strcmp(word, "wad2") == 0 || std::strcmp(word, "wad3") == 0;
        if (textures) {
            const Texture t = texture_below(shown, word[3] == '3', dir, path);
            if (t.type != 0)
                p.fields_for(e)[manifest::field_index(rules->fields, plan::kTypeKey)] = {t.type, {}, true};
            encode_fresh(p, e, t.encoded);
        }
        if (rules->separator != '/') std::replace(shown.begin(), shown.end(), '/', rules->separator);
        if (!cp437_name(shown, name))
            return r.refuse(path, "its name holds a character that code page 437 does not have");
        // A name made here, as one given to A or N, leaves room for the zero byte the games read up to.
        if (rules->zero_ended && name.size() > plan::given_name_room(*rules))
            return r.refuse(path, plan::name_too_long("its name", name.size(), plan::given_name_room(*rules),
                                                      plan::given_name_reason(*rules),
                                                      *formats::format_of(p.type)));
        e.name = name == path ? path : p.keep(name); // an ASCII path joined by '/' is its own name
        e.path = path;
    }
    return true;
}

} // namespace pack
