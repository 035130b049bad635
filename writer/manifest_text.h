// The manifest's text forms of bytes, numbers and fields, shared by its reader and its writer so that the
// two cannot drift apart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/formats/table.h"
#include "plan/plan.h"

namespace manifest {

void put_hex(std::string_view bytes, std::string& out);
// The value of a hex digit; -1 for none.
int hex_digit(char c);
// Bytes from their hex form, kept in `a`; false when it is not one.
bool get_hex(std::string_view text, plan::Arena& a, std::string_view& out);

void put_number(std::uint64_t v, std::string& out);
// A decimal number, the whole text; false when it is not one.
bool get_number(std::string_view text, std::uint64_t& v);

// A CRC-32 as eight hex digits (sum=), and back; false when the text is not one.
void put_sum(std::uint32_t v, std::string& out);
bool get_sum(std::string_view text, std::uint32_t& v);

// A line's tab-separated columns, into `cols`.
void split(std::string_view line, std::vector<std::string_view>& cols);

// The format a manifest names by its word (or, without one, by its display name); null for none.
const formats::Format* format_by_word(std::string_view word);

// The index of a field of `specs` named `key`; kFields for none.
std::size_t field_index(const std::array<plan::FieldSpec, plan::kFields>& specs, std::string_view key);

void put_value(const plan::FieldSpec& spec, const plan::Value& v, std::string& out);
// Takes a field's value (bytes kept in `a`); the reason why not, or null.
const char* get_value(const plan::FieldSpec& spec, std::string_view text, plan::Arena& a, plan::Value& v);

} // namespace manifest
