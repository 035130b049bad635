// The archive object: construction, Open with its path split and its refusals, Close.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/archive/archive_test.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

int open_descriptors() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return n;
}

class ArchiveObject : public archive_test::InTempDir {
protected:
    static void make_file(const std::string& path, std::size_t size = 0) {
        ASSERT_TRUE(fixtures::write_file(path, fixtures::Bytes(size, 0))) << path;
    }
};

TEST_F(ArchiveObject, ConstructorFillsTheNamesAndStartsClosed) {
    // The rows' display names, whole (README's and the manual's format tables hold the rows' names).
    for (int k = 0; k < CVeskFiles::veskftypes_count; ++k)
        EXPECT_STREQ(v->FileTypeName[k].data(), formats::kFormats[static_cast<std::size_t>(k)]->name);
    EXPECT_EQ(v->VeskfInfo.type, CVeskFiles::veskftype_unknown);
    EXPECT_EQ(v->VeskfInfo.filenm[0], '\0');
    EXPECT_EQ(v->rec_num, -1);
    EXPECT_EQ(v->recpos, 0u);
    EXPECT_EQ(v->recpos_set, 0);
    EXPECT_EQ(v->FilesToFind, 0);
    EXPECT_EQ(v->MsgMode, CVeskFiles::TEXTLINE);
    EXPECT_FALSE(v->veskf.is_open());
    // Closing a closed object, twice, does nothing.
    v->Close();
    v->Close();
    EXPECT_FALSE(v->veskf.is_open());
}

TEST_F(ArchiveObject, SplitsThePathIntoDirectoryNameAndExtension) {
    ASSERT_EQ(::mkdir("data", 0755), 0);
    ASSERT_EQ(::mkdir("a.b", 0755), 0);
    struct Case {
        const char* path;
        const char* filedir;
        const char* filename;
        const char* fileextension;
        // clang-format off
    } cases[] = {
        // On this host a backslash is part of a file name, yet it still ends the directory part.
        {"C:\\GAMES\\FF7\\CHAR.LGP", "C:\\GAMES\\FF7\\", "char", "lgp"},
        {"data/Pak0.PAK", "data/", "pak0", "pak"},
        {"ARCHIVE", "", "archive", ""},
        {"my.dir\\sound", "my.dir\\", "sound", ""},
        {"a.b.txt", "", "a.b", "txt"},
        {"sound.", "", "sound", ""},
        {".rc", "", "", "rc"},
        {"C:CHAR.LGP", "", "c:char", "lgp"},
        // Whichever separator comes last ends the directory part.
        {"a.b/X\\Y.Z", "a.b/X\\", "y", "z"},
        // The extension is kept whole, so a long one can never pass for a short one.
        {"Long.ExtensionOfTwentyFourCh", "", "long", "extensionoftwentyfourch"},
        // Bytes above 127 keep their value; only A to Z are lowered.
        {"\xC4" "RCH\xCD" "V.W\xC1" "D", "", "\xC4" "rch\xCD" "v", "w\xC1" "d"},
    };
    // clang-format on
    make_file("data/Pak0.PAK");
    make_file("a.b/X\\Y.Z");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (std::string(c.path).back() != '/' && std::string(c.path).find('/') == std::string::npos)
            make_file(c.path);
        v->Open(c.path);
        EXPECT_STREQ(v->VeskfInfo.filenm.data(), c.path);
        EXPECT_STREQ(v->VeskfInfo.filedir.data(), c.filedir);
        EXPECT_STREQ(v->VeskfInfo.filename.data(), c.filename);
        EXPECT_STREQ(v->VeskfInfo.fileextension.data(), c.fileextension);
    }
}

TEST_F(ArchiveObject, AcceptsAPathOf255CharactersAndRefuses256) {
    // dddd.../ddd.../file: 255 characters in all, and one more.
    std::string path;
    while (path.size() < 200) {
        path += std::string(49, 'd') + "/";
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    }
    const std::string p255 = path + std::string(255 - path.size(), 'f');
    const std::string p256 = path + std::string(256 - path.size(), 'f');
    ASSERT_EQ(p255.size(), 255u);
    make_file(p255, 100);
    make_file(p256, 100);

    v->Open(p255.c_str());
    EXPECT_TRUE(v->veskf.is_open());
    EXPECT_STREQ(v->VeskfInfo.filenm.data(), p255.c_str());
    EXPECT_EQ(v->VeskfInfo.filesize, 100u);

    // Refused before the file is looked at; the archive open before is closed all the same, and what
    // was known of it stays.
    EXPECT_EQ(v->Open(p256.c_str()), 0);
    EXPECT_FALSE(v->veskf.is_open());
    EXPECT_EQ(con::row_text(25), "Open: filename too long");
    EXPECT_STREQ(v->VeskfInfo.filenm.data(), p255.c_str());
}

TEST_F(ArchiveObject, RefusesWhatCannotBeOpenedAsAFile) {
    ASSERT_EQ(::mkdir("adir.wad", 0755), 0);
    make_file("kept.wad", 100);
    const char* paths[] = {"missing.wad", "adir.wad", "", "no/such/dir/x.wad"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        con::reset();
        ASSERT_EQ(v->Open("kept.wad"), 0); // open, though not recognised
        ASSERT_TRUE(v->veskf.is_open());
        EXPECT_EQ(v->Open(path), 0);
        EXPECT_FALSE(v->veskf.is_open());
        EXPECT_EQ(con::row_text(25), "Open: could not open file");
        EXPECT_STREQ(v->VeskfInfo.filenm.data(), "kept.wad");
    }
}

TEST_F(ArchiveObject, RefusesAnUnreadableFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root; the binary test covers this as nobody";
    make_file("locked.wad", 100);
    ASSERT_EQ(::chmod("locked.wad", 0), 0);
    EXPECT_EQ(v->Open("locked.wad"), 0);
    EXPECT_EQ(con::row_text(25), "Open: could not open file");
}

TEST_F(ArchiveObject, FileShorterThanTheHeadStaysOpenButUnusable) {
    for (std::size_t size : {0u, 1u, 55u}) {
        SCOPED_TRACE(size);
        con::reset();
        make_file("short.wad", size);
        EXPECT_EQ(v->Open("short.wad"), 0);
        EXPECT_TRUE(v->veskf.is_open());
        EXPECT_EQ(v->VeskfInfo.type, CVeskFiles::veskftype_unknown);
        EXPECT_EQ(v->VeskfInfo.filesize, size);
        EXPECT_EQ(con::row_text(24), "Error reading head !");
    }
}

TEST_F(ArchiveObject, OpensAnArchiveAndResetsTheWalk) {
    const auto wad = fixtures::build_pwad({{"E1M1", fixtures::Bytes(30, 'e')}, {"MAP01", {}}});
    ASSERT_TRUE(fixtures::write_file("Maps.WAD", wad));
    v->rec_num = 7;
    v->recpos = 99;
    v->recpos_set = 1;
    EXPECT_EQ(v->Open("Maps.WAD"), 1);
    EXPECT_EQ(v->VeskfInfo.type, CVeskFiles::veskftype_pwad);
    EXPECT_EQ(v->VeskfInfo.set, 1);
    EXPECT_EQ(v->VeskfInfo.files_count, 2u);
    EXPECT_EQ(v->VeskfInfo.filesize, wad.size());
    EXPECT_EQ(v->rec_num, -1);
    EXPECT_EQ(v->recpos, 0u);
    EXPECT_EQ(v->recpos_set, 0);
    // A second Open closes the first archive before it opens the next one.
    const int open_before = open_descriptors();
    EXPECT_EQ(v->Open("Maps.WAD"), 1);
    EXPECT_EQ(open_descriptors(), open_before);
    v->Close();
    EXPECT_FALSE(v->veskf.is_open());
    EXPECT_EQ(v->VeskfInfo.files_count, 2u); // Close keeps what is known
}

} // namespace
