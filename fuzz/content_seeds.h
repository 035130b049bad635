// The seed corpora of the content targets (fuzz_content.cpp), by target name: content_pictures,
// content_png, content_sounds, content_music, content_markers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

std::map<std::string, std::vector<std::vector<std::uint8_t>>> content_seeds();
