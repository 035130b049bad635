/*
 * Turns a MUS score into a one-track MIDI file in a single pass. The entry point checks the
 * header, writes a fixed MIDI head, then has Score read one event at a time while Writer appends
 * its MIDI form to the output. A MUS delay follows its event but a MIDI delta comes before one, so
 * delays add up in the writer's delta until the next event written takes them. The track's length
 * is filled in last, once it is known.
 */
#include "content/mus.h"

#include <array>
#include <cstring>

namespace content {
namespace {

constexpr std::uint32_t kMostDelta = 0x0FFFFFFF; // what a MIDI variable-length number holds
// The MUS controllers 1-9, as MIDI controllers; 0 is a program change.
constexpr std::array<std::uint8_t, 10> kControllers = {0, 0, 1, 7, 10, 11, 91, 93, 64, 67};
// The MUS system events 10-14, as MIDI channel-mode controllers.
constexpr std::array<std::uint8_t, 5> kSystem = {120, 123, 126, 127, 121};

std::uint8_t midi_channel(unsigned mus) {
    if (mus == 15) return 9;
    return static_cast<std::uint8_t>(mus < 9 ? mus : mus + 1);
}

struct Writer {
    std::vector<std::uint8_t>& out;
    std::uint64_t delta = 0;

    // Takes seven bits at a time, lowest first, then writes them in reverse with the high bit on
    // all but the last: 200 gives 0x48 and 1, written as 0x81 0x48. Four bytes are enough because
    // Score::event refuses a delta above kMostDelta.
    void number(std::uint32_t v) {
        std::uint8_t bytes[4];
        int n = 0;
        do {
            bytes[n++] = static_cast<std::uint8_t>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n-- > 0) out.push_back(static_cast<std::uint8_t>(bytes[n] | (n != 0 ? 0x80 : 0)));
    }
    void event(std::uint8_t status, std::uint8_t a, int b = -1) {
        number(static_cast<std::uint32_t>(delta));
        delta = 0;
        out.push_back(status);
        out.push_back(a);
        if (b >= 0) out.push_back(static_cast<std::uint8_t>(b));
    }
};

struct Score {
    Bytes mus;
    std::size_t at;
    std::array<std::uint8_t, 16> volume;

    // One event at `at`; false when it is cut short or unknown. `ended` at the score's end event.
    bool event(Writer& w, bool& ended);
};

bool Score::event(Writer& w, bool& ended) {
    const unsigned head = mus[at++], type = (head >> 4) & 7;
    const std::uint8_t ch = midi_channel(head & 15);
    static constexpr unsigned kDataBytes[8] = {1, 1, 1, 1, 2, 0, 0, 0};
    if (type == 7 || mus.size() - at < kDataBytes[type]) return false;
    const std::uint8_t a = kDataBytes[type] != 0 ? mus[at] : 0;
    const std::uint8_t b = kDataBytes[type] == 2 ? mus[at + 1] : 0;
    at += kDataBytes[type];
    switch (type) {
    case 0: w.event(static_cast<std::uint8_t>(0x80 | ch), a & 0x7F, 64); break;
    case 1:
        if ((a & 0x80) != 0) {
            if (at >= mus.size()) return false;
            volume[head & 15] = mus[at++] & 0x7F;
        }
        // A note without a volume of its own takes the last one given on its MUS channel, or 127
        // before the first.
        w.event(static_cast<std::uint8_t>(0x90 | ch), a & 0x7F, volume[head & 15]);
        break;
    case 2:
        // MIDI's 14-bit bend is a << 6, sent low seven bits first: 128 gives 0 and 64, which is
        // 8192, the centre.
        w.event(static_cast<std::uint8_t>(0xE0 | ch), static_cast<std::uint8_t>((a & 1) << 6), a >> 1);
        break;
    case 3:
        if (a >= 10 && a <= 14) w.event(static_cast<std::uint8_t>(0xB0 | ch), kSystem[a - 10u], 0);
        break;
    case 4:
        if (a == 0)
            w.event(static_cast<std::uint8_t>(0xC0 | ch), b & 0x7F);
        else if (a < kControllers.size())
            w.event(static_cast<std::uint8_t>(0xB0 | ch), kControllers[a], b > 127 ? 127 : b);
        break;
    case 6: ended = true; return true;
    default: break; // 5: the end of a measure, nothing to play
    }
    // Events that write nothing come through here too, so their delays still count.
    if ((head & 0x80) == 0) return true;
    std::uint64_t delay = 0;
    for (int k = 0;; ++k) {
        if (at >= mus.size() || k == 4) return false;
        const std::uint8_t v = mus[at++];
        delay = delay * 128 + (v & 0x7F);
        if ((v & 0x80) == 0) break;
    }
    w.delta += delay;
    return w.delta <= kMostDelta;
}

} // namespace

bool mus_to_midi(Bytes mus, std::vector<std::uint8_t>& out) {
    if (mus.size() < 16 || std::memcmp(mus.data(), "MUS\x1A", 4) != 0) return false;
    const std::size_t start = le16(mus.data() + 6), instruments = le16(mus.data() + 12);
    if (start < 16 + 2 * instruments || start >= mus.size()) return false;
    out.clear();
    static constexpr std::uint8_t kHead[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0,    0,    0, 1,    0,    70,  'M',
        'T', 'r', 'k', 0,   0, 0, 0, 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20}; // tempo: 500000 us a quarter
    out.insert(out.end(), std::begin(kHead), std::end(kHead));
    Writer w{out};
    Score score{mus, start, {}};
    score.volume.fill(127);
    bool ended = false;
    while (!ended && score.at < mus.size())
        if (!score.event(w, ended)) return false;
    w.number(static_cast<std::uint32_t>(w.delta));
    out.insert(out.end(), {0xFF, 0x2F, 0});
    // The track's data start at byte 22, after a 14-byte file header and an 8-byte track header
    // whose last four bytes, 18 to 21, hold the length.
    const auto track = static_cast<std::uint32_t>(out.size() - 22);
    for (int k = 0; k < 4; ++k) out[18 + k] = static_cast<std::uint8_t>(track >> (24 - 8 * k));
    return true;
}

} // namespace content
