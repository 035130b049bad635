// X --convert: each entry that decodes soundly as a picture written as a PNG, each sound as a WAV, each MUS
// as a MIDI file; the rest stay as stored. The manifest records each conversion, and where encoding the
// converted file would not give the entry's bytes back exactly, the entry is also kept as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archive/formats/table.h"
#include "content/convert.h"
#include "plan/plan.h"
#include "writer/plan_read.h"

class CVeskFiles;

namespace unpack {

class Converting {
public:
    // `user`: the palette for an archive without one of its own (null: the built-in one); the plan records
    // it where it is taken, for B.
    Converting(const CVeskFiles& v, const formats::Format& f, plan::Plan& p, const plan::DataSource& data,
               const content::Palette* user = nullptr);

    enum class Outcome : std::uint8_t { AsStored, Written, Failed };
    // Entry i converted into its directory `at`; AsStored when it is not converted (the caller writes it as
    // stored), Failed with `err` (an errno value) when a file could not be written.
    Outcome write(std::size_t i, int at, int& err);
    // The file entry i went to, for a report: its converted path once written.
    std::string_view path(std::size_t i) const { return p_.entries[i].path; }

private:
    bool read(const plan::Entry& e);
    bool write_file(int at, const char* base, const std::vector<std::uint8_t>& bytes, int& err);
    content::EntryContext context(std::size_t i) const;

    const CVeskFiles& v_;
    plan::Plan& p_;
    const plan::DataSource& data_;
    bool on_ = true;
    content::Family family_;
    int type_field_ = -1; // WAD2 and WAD3: the plan's field of the entry's type byte
    std::vector<content::Placement> places_;
    content::Palette palette_;
    std::unordered_set<std::string_view> paths_; // every file's path below the directory
    content::Converter converter_;
    std::vector<std::uint8_t> bytes_, file_, again_;
    std::string path_;
};

} // namespace unpack
