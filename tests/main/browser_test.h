// Helpers for the browser tests, over a pipe and in a real terminal: a PWAD to browse, the screen the
// browser should draw over a directory, and the small file chores of a run.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace browser_test {

namespace fs = std::filesystem;
using fixtures::Bytes;

using fixtures::TempDir;

using fixtures::read_text;

// Code page 437 bytes of the frame as the transcript writes them and a UTF-8 terminal shows them.
inline std::string utf8_of(const std::string& cp437) {
    std::string s;
    for (const char c : cp437) {
        switch (static_cast<unsigned char>(c)) {
        case 0xDA: s += "\u250C"; break;
        case 0xC4: s += "\u2500"; break;
        case 0xBF: s += "\u2510"; break;
        case 0xC0: s += "\u2514"; break;
        case 0xD9: s += "\u2518"; break;
        case 0xB3: s += "\u2502"; break;
        // The glyphs of the bytes that a stored name may hold and the console would otherwise act on.
        case 0x07: s += "\u2022"; break;
        case 0x08: s += "\u25D8"; break;
        case 0x09: s += "\u25CB"; break;
        case 0x0A: s += "\u25D9"; break;
        case 0x0D: s += "\u266A"; break;
        default: s += c;
        }
    }
    return s;
}

inline std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

struct Listed {
    std::string name;
    std::uint32_t offset = 0, size = 0;
};

// Rows 1 to 25 of the browser with entry `selected` (from 1; 0 for an empty directory) highlighted and
// `message` on row 25.
inline std::vector<std::string> browser_screen(const std::string& type_name, const std::vector<Listed>& dir,
                                               std::uint32_t selected, const std::string& message = "") {
    const auto count = static_cast<std::uint32_t>(dir.size());
    const std::uint32_t pages = count == 0 ? 0 : (count - 1) / 22;
    const std::uint32_t page = selected == 0 ? 0 : (selected - 1) / 22;
    std::array<std::string, 25> cell;
    for (std::string& row : cell) row.assign(80, ' ');
    auto put = [&](int x, int y, const std::string& text) { cell[y - 1].replace(x - 1, text.size(), text); };

    put(1, 1, "\xDA" + std::string(78, '\xC4') + "\xBF");
    put(2, 1, type_name);
    put(58, 1, "\xBF offset \xDA");
    put(69, 1, "\xBF  size  \xDA");
    for (int y = 2; y <= 22; ++y) put(80, y, "\xB3");
    put(79, 23, "\xDA\xD9");
    for (std::uint32_t k = 0; k < 22 && page * 22 + k < count; ++k) {
        const Listed& e = dir[page * 22 + k];
        const std::string shown = e.name.size() > 55 ? e.name.substr(e.name.size() - 55) : e.name;
        char line[96];
        std::snprintf(line, sizeof line, "%55s%11lu%11lu", shown.c_str(),
                      static_cast<unsigned long>(e.offset), static_cast<unsigned long>(e.size));
        put(2, static_cast<int>(k) + 2, line);
    }
    if (selected != 0) put(57, static_cast<int>((selected - 1) % 22) + 2, "<");
    put(1, 24, "\xC0" + std::string(77, '\xC4') + "\xD9");
    char status[64];
    std::snprintf(status, sizeof status, "Page: %10lu/%lu", static_cast<unsigned long>(page) + 1,
                  static_cast<unsigned long>(pages) + 1);
    put(2, 24, status);
    std::snprintf(status, sizeof status, "File: %10lu/%lu", static_cast<unsigned long>(selected),
                  static_cast<unsigned long>(count));
    put(30, 24, status);
    put(1, 25, message);

    std::vector<std::string> rows;
    for (const std::string& row : cell) rows.push_back(trim_right(utf8_of(row)));
    return rows;
}

inline const std::string kPwadName = "PWAD (id)a";

// A PWAD of `count` lumps E0, E1, ... of 3 + k bytes, and the directory the browser should list.
struct Wad {
    fs::path path;
    std::vector<Listed> dir;
    std::vector<fixtures::Entry> entries;
};

inline Wad make_wad(const fs::path& path, std::uint32_t count) {
    Wad w;
    w.path = path;
    std::uint32_t at = 12;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::string name = "E" + std::to_string(k);
        const Bytes data = fixtures::filled(3 + k, k, 31);
        w.entries.push_back({name, data});
        w.dir.push_back({name, at, static_cast<std::uint32_t>(data.size())});
        at += static_cast<std::uint32_t>(data.size());
    }
    Bytes wad = fixtures::build_pwad(w.entries);
    // Detection reads the first 56 bytes: a short archive gets zero bytes behind its directory.
    if (wad.size() < 56) wad.resize(56, 0);
    EXPECT_TRUE(fixtures::write_file(w.path.string(), wad));
    return w;
}

// The directory the browser should list for a Dune 2 PAK built from `entries`: the data follow the
// offset words and names, in entry order.
inline std::vector<Listed> dune2_directory(const std::vector<fixtures::Entry>& entries) {
    std::vector<Listed> dir;
    std::uint32_t at = 4;
    for (const auto& e : entries) at += 4 + static_cast<std::uint32_t>(e.name.size()) + 1;
    for (const auto& e : entries) {
        dir.push_back({e.name, at, static_cast<std::uint32_t>(e.data.size())});
        at += static_cast<std::uint32_t>(e.data.size());
    }
    return dir;
}

} // namespace browser_test
