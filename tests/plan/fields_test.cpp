// A format's placed fields: read from a record and written back to the same bytes, the fields the format
// places itself left alone, and the build-time check that holds specs to their record.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "plan/fields.h"

namespace {

// A 12-byte record: a 2-byte number at 1, 3 bytes at 4, a 1-byte number at 8, a field the format places.
constexpr plan::FieldSpecs kSpecs = {{{.key = "n", .width = 2, .at = 1},
                                      {.key = "b", .width = 3, .bytes = true, .at = 4},
                                      {.key = "m", .width = 1, .fallback = 7, .at = 8},
                                      {.key = "own", .width = 4}}};
static_assert(plan::fields_fit(kSpecs, 12));

TEST(Fields, ARecordReadAndWrittenBackComesBackByteForByte) {
    const std::array<std::uint8_t, 12> record = {0xEE, 0x34, 0x12, 0xEE, 'a', 0, 'c', 0xEE, 0x9A, 1, 2, 3};
    plan::Plan p;
    plan::Fields f{};
    plan::read_fields(p, kSpecs, record.data(), f);
    EXPECT_EQ(f[0].number, 0x1234u);
    EXPECT_EQ(f[1].bytes, std::string_view("a\0c", 3));
    EXPECT_EQ(f[2].number, 0x9Au);
    EXPECT_FALSE(f[3].set); // the format's own step reads it

    std::array<std::uint8_t, 12> out{};
    out.fill(0xEE);
    plan::write_fields(f, kSpecs, out.data());
    for (const std::size_t i : {9, 10, 11}) out[i] = record[i]; // where the format's own field stands
    EXPECT_EQ(out, record);
}

TEST(Fields, WhatTheManifestLeavesOutGetsItsFallbackAndBytesKeepTheDefault) {
    std::array<std::uint8_t, 12> out{};
    out[4] = 'x'; // a default the format put first
    plan::write_fields(plan::kUnsetFields, kSpecs, out.data());
    const std::array<std::uint8_t, 12> want = {0, 0, 0, 0, 'x', 0, 0, 0, 7, 0, 0, 0};
    EXPECT_EQ(out, want);
}

TEST(Fields, TheCheckRefusesFieldsOutsideTheirRecordOrOverEachOther) {
    struct Case {
        const char* what;
        plan::FieldSpecs specs;
        bool fits;
    };
    const Case cases[] = {
        {"one at the record's end", {{{.key = "a", .width = 4, .at = 8}}}, true},
        {"one past the end", {{{.key = "a", .width = 4, .at = 9}}}, false},
        {"one far past the end", {{{.key = "a", .width = 4, .at = 0xFFFFFFF0u}}}, false},
        {"a number wider than 8", {{{.key = "a", .width = 9, .at = 0}}}, false},
        {"bytes of no width", {{{.key = "a", .width = 0, .bytes = true, .at = 0}}}, false},
        {"two over each other",
         {{{.key = "a", .width = 4, .at = 0}, {.key = "b", .width = 2, .at = 3}}},
         false},
        {"two side by side", {{{.key = "a", .width = 4, .at = 0}, {.key = "b", .width = 2, .at = 4}}}, true},
        {"one placed by the format, of any width", {{{.key = "a", .width = 0, .bytes = true}}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(plan::fields_fit(c.specs, 12), c.fits) << c.what;
}

} // namespace
