// MUS to MIDI on a score built from the public layout: notes on several channels and on percussion, with
// and without volumes, controllers, a pitch bend and delays of one and two bytes. The MIDI's note events
// match the MUS events one to one, at the same ticks.
#include <gtest/gtest.h>

#include <tuple>

#include "content/mus.h"

namespace {

using namespace content;

struct MusEvent {
    unsigned type, channel;
    std::vector<std::uint8_t> data;
    std::uint32_t delay; // ticks after it, 0 for none
};

std::vector<std::uint8_t> mus(const std::vector<MusEvent>& events) {
    std::vector<std::uint8_t> score;
    for (const MusEvent& e : events) {
        score.push_back(static_cast<std::uint8_t>((e.delay != 0 ? 0x80 : 0) | (e.type << 4) | e.channel));
        score.insert(score.end(), e.data.begin(), e.data.end());
        if (e.delay >= 128) score.push_back(static_cast<std::uint8_t>(0x80 | (e.delay >> 7)));
        if (e.delay != 0) score.push_back(static_cast<std::uint8_t>(e.delay & 0x7F));
    }
    std::vector<std::uint8_t> f = {'M', 'U', 'S', 0x1A};
    put_le16(f, static_cast<std::uint32_t>(score.size()));
    put_le16(f, 16 + 2 * 2); // the score after two instruments
    put_le16(f, 3);
    put_le16(f, 0);
    put_le16(f, 2);
    put_le16(f, 0);
    put_le16(f, 30);
    put_le16(f, 135);
    f.insert(f.end(), score.begin(), score.end());
    return f;
}

using Midi = std::tuple<std::uint32_t, unsigned, unsigned, int>; // tick, status, first byte, second (-1)

// The channel events of a format-0 MIDI file with their absolute ticks; meta events are passed over.
std::vector<Midi> events(const std::vector<std::uint8_t>& m) {
    std::vector<Midi> out;
    EXPECT_EQ(std::string(m.begin(), m.begin() + 4), "MThd");
    EXPECT_EQ(m[13], 70); // ticks a quarter
    std::size_t at = 22;
    std::uint32_t tick = 0;
    while (at < m.size()) {
        std::uint32_t delta = 0;
        while ((m[at] & 0x80) != 0) delta = (delta << 7) | (m[at++] & 0x7F);
        delta = (delta << 7) | m[at++];
        tick += delta;
        const unsigned status = m[at++];
        if (status == 0xFF) {
            at += 2 + m[at + 1];
            continue;
        }
        const bool one = (status & 0xF0) == 0xC0;
        out.emplace_back(tick, status, m[at], one ? -1 : m[at + 1]);
        at += one ? 1 : 2;
    }
    return out;
}

TEST(Mus, NotesControllersAndDelaysBecomeMidiEventsOneToOne) {
    const std::vector<std::uint8_t> score = mus({
        {4, 0, {0, 30}, 0},            // program 30 on channel 0
        {1, 0, {0x80 | 60, 100}, 10},  // note 60 at volume 100
        {1, 1, {0x80 | 64, 90}, 0},    //
        {1, 15, {0x80 | 36, 127}, 70}, // percussion
        {0, 0, {60}, 0},               // release
        {1, 1, {67}, 200},             // no volume: the channel's last, 90; a two-byte delay
        {4, 2, {3, 110}, 0},           // volume controller
        {0, 15, {36}, 0},              //
        {0, 1, {64}, 0},               //
        {0, 1, {67}, 5},               //
        {2, 0, {192}, 0},              // pitch bend above the middle
        {3, 3, {11}, 0},               // all notes off
        {5, 0, {}, 0},                 // end of a measure
        {6, 0, {}, 0},                 // end of the score
    });
    std::vector<std::uint8_t> midi;
    ASSERT_TRUE(mus_to_midi(score, midi));
    const std::vector<Midi> expected = {
        {0, 0xC0, 30, -1},   {0, 0x90, 60, 100},  {10, 0x91, 64, 90},  {10, 0x99, 36, 127},
        {80, 0x80, 60, 64},  {80, 0x91, 67, 90},  {280, 0xB2, 7, 110}, {280, 0x89, 36, 64},
        {280, 0x81, 64, 64}, {280, 0x81, 67, 64}, {285, 0xE0, 0, 96},  {285, 0xB3, 123, 0},
    };
    EXPECT_EQ(events(midi), expected);
}

TEST(Mus, ACutOrUnknownScoreIsData) {
    std::vector<std::uint8_t> midi;
    std::vector<std::uint8_t> cut = mus({{1, 0, {0x80 | 60, 100}, 10}});
    cut.pop_back(); // the delay
    EXPECT_FALSE(mus_to_midi(cut, midi));
    EXPECT_FALSE(mus_to_midi(mus({{7, 0, {1}, 0}}), midi)) << "an event of type 7";
    std::vector<std::uint8_t> header = mus({});
    header[6] = 0xF0; // the score starts past the end
    EXPECT_FALSE(mus_to_midi(header, midi));
}

} // namespace
