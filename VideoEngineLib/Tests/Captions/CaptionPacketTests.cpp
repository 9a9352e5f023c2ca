// The caption sample parser: which record each kind of sample gives for a frame, and that
// damaged samples give nothing and read nothing outside themselves.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cClosedCaptionPacket.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one atom: a 4-byte big-endian size, the 4 type letters, then the payload. The size counts
// its own 8-byte header, so a cdat with 2 payload bytes starts 00 00 00 0A. A sizeOverride of 0 or
// more replaces just the size field and leaves the payload as it is, which is how the damaged
// samples are made; -1 keeps the true size.
Bytes Atom(const char (&type)[5], const Bytes& payload, int64_t sizeOverride = -1) {
    const uint32_t size = sizeOverride >= 0 ? uint32_t(sizeOverride) : uint32_t(payload.size() + 8);
    Bytes out = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(type[i]));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A caption distribution packet of the given length: 0x96 0x69, its length, then filler.
Bytes Cdp(uint8_t length, uint8_t fill = 0x11) {
    // The three header bytes are written by index, so length must be at least 3. The length byte
    // counts the whole packet, header included: Cdp(20) is 20 bytes with 20 in its third byte.
    Bytes out(length, fill);
    out[0] = 0x96;
    out[1] = 0x69;
    out[2] = length;
    return out;
}

// One row of the table. When written is false, type and data are not compared, so those rows leave
// them 0 and empty.
struct Case {
    std::string name;
    Bytes sample;
    int64_t frame;
    bool written;
    uint32_t type;
    Bytes data;
};

TEST(CaptionPacket, TableOfSamples) {
    // The two packets differ in both length and filler, so picking the wrong one shows up in the
    // size as well as in the bytes.
    const Bytes cdp73 = Cdp(73);
    const Bytes cdpB = Cdp(20, 0x22);
    // For cdat, frame n selects bytes 2n and 2n+1, so frame 1 of 94 20 94 AE gives 94 AE. The cdat
    // pair comes first in the record whatever the atom order, and 80 80 stands in when the cdat
    // pair is absent. A frame past the pairs still writes a record, whereas a frame past the ccdp
    // packets writes none.
    const std::vector<Case> cases = {
        {"cdat only", Atom("cdat", {0x14, 0x2C}), 0, true, kCCType_608, {0x14, 0x2C}},
        {"cdat + cdt2", Cat({Atom("cdat", {0x14, 0x2C}), Atom("cdt2", {0x15, 0x2D})}), 0, true, kCCType_608,
         {0x14, 0x2C, 0x15, 0x2D}},
        {"cdt2 + cdat", Cat({Atom("cdt2", {0x15, 0x2D}), Atom("cdat", {0x14, 0x2C})}), 0, true, kCCType_608,
         {0x14, 0x2C, 0x15, 0x2D}},
        {"cdt2 only", Atom("cdt2", {0x15, 0x2D}), 0, true, kCCType_608, {0x80, 0x80, 0x15, 0x2D}},
        {"cdat second pair", Atom("cdat", {0x94, 0x20, 0x94, 0xae}), 1, true, kCCType_608, {0x94, 0xae}},
        {"cdat past its pairs is a null pair", Atom("cdat", {0x94, 0x20}), 5, true, kCCType_608, {0x80, 0x80}},
        {"ccdp with a 73-byte packet", Atom("ccdp", cdp73), 0, true, kCCType_708, cdp73},
        {"ccdp second packet", Atom("ccdp", Cat({cdp73, cdpB})), 1, true, kCCType_708, cdpB},
        {"ccdp after cdat ignored", Cat({Atom("cdat", {0x14, 0x2C}), Atom("ccdp", cdp73)}), 0, true, kCCType_608,
         {0x14, 0x2C}},
        {"ccdp before cdat wins", Cat({Atom("ccdp", cdp73), Atom("cdat", {0x14, 0x2C})}), 0, true, kCCType_708, cdp73},
        {"unknown atom stepped over", Cat({Atom("free", {1, 2, 3, 4}), Atom("cdat", {0x14, 0x2C})}), 0, true,
         kCCType_608, {0x14, 0x2C}},
        {"8 bytes", Atom("cdat", {}), 0, false, 0, {}},
        {"tiny", Bytes{0, 0, 0}, 0, false, 0, {}},
        {"no caption atom", Atom("free", {1, 2, 3, 4, 5, 6}), 0, false, 0, {}},
        {"size 0 atom ends the walk", Cat({Atom("free", {1, 2, 3, 4}, 0), Atom("cdat", {0x14, 0x2C})}), 0, false, 0,
         {}},
        {"size below header ends the walk", Cat({Atom("free", {}, 5), Atom("cdat", {0x14, 0x2C})}), 0, false, 0, {}},
        {"atom past the sample ends the walk", Atom("cdat", {0x14, 0x2C}, 200), 0, false, 0, {}},
        {"oversize CDP length dropped", Atom("ccdp", [] {
             Bytes b = Cdp(30);
             // The packet now claims 200 bytes while its atom carries 30.
             b[2] = 200;
             return b;
         }()),
         0, false, 0, {}},
        {"CDP room under 12 bytes", Atom("ccdp", Bytes{0x96, 0x69, 5, 0, 0}), 0, false, 0, {}},
        {"second packet past the atom", Atom("ccdp", cdp73), 1, false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCParams record;
        // The filler makes a field the parser forgot to set differ from the expected value. bUseCC
        // is cleared afterwards, because a refused sample must leave it at 0.
        std::memset(&record, 0xEE, sizeof record);
        record.bUseCC = 0;
        const bool written = outputCCpacket(c.sample.data(), c.sample.size(), &record, c.frame);
        EXPECT_EQ(written, c.written);
        if (!c.written) {
            EXPECT_EQ(record.bUseCC, 0);
            continue;
        }
        EXPECT_EQ(record.bUseCC, 1);
        EXPECT_EQ(record.ccType, c.type);
        // Fatal on purpose: the next line uses ccDataSize as the end of a range in record.data,
        // and a wrong size would read outside it.
        ASSERT_EQ(record.ccDataSize, int32_t(c.data.size()));
        EXPECT_EQ(Bytes(record.data, record.data + record.ccDataSize), c.data);
    }
}

TEST(CaptionPacket, EntryCountGivesTheFramesASampleHolds) {
    EXPECT_EQ(CaptionSampleEntryCount(nullptr, 0), 0);
    // The 10 is the 8-byte header plus 2 payload bytes. The temporary atom lives until the call
    // has returned, so its pointer stays valid.
    EXPECT_EQ(CaptionSampleEntryCount(Atom("free", {1, 2}).data(), 10), 0);
    const Bytes thirteen = Atom("cdat", Bytes(26, 0x94));
    EXPECT_EQ(CaptionSampleEntryCount(thirteen.data(), thirteen.size()), 13);
    const Bytes mixed = Cat({Atom("cdat", Bytes(4, 0x94)), Atom("cdt2", Bytes(6, 0x15))});
    // The cdat holds 2 pairs and the cdt2 holds 3. The count is the larger of them, not the sum,
    // since both atoms serve the same frames.
    EXPECT_EQ(CaptionSampleEntryCount(mixed.data(), mixed.size()), 3);
    const Bytes emptyPairs = Atom("cdat", Bytes{0x14});
    // A single payload byte is less than one pair, yet the count is 1 and not 0.
    EXPECT_EQ(CaptionSampleEntryCount(emptyPairs.data(), emptyPairs.size()), 1);
    const Bytes twoPackets = Atom("ccdp", Cat({Cdp(73), Cdp(20)}));
    // The packets have different lengths, 73 and 20 bytes, so the count cannot come from dividing
    // the payload by a fixed packet size.
    EXPECT_EQ(CaptionSampleEntryCount(twoPackets.data(), twoPackets.size()), 2);
}

TEST(CaptionPacket, NeverReadsPastTheSample) {
    // Every prefix of a valid sample, copied into an exact-size heap block, so that ASan sees
    // any read past its end.
    const Bytes full = Cat({Atom("cdat", {0x14, 0x2C, 0x94, 0x20}), Atom("cdt2", {0x15, 0x2D}), Atom("ccdp", Cdp(40))});
    // The sample is 12 + 10 + 48 = 70 bytes, so the cuts fall inside headers, pairs and the
    // packet, and both the empty and the whole sample are included.
    for (size_t n = 0; n <= full.size(); ++n) {
        std::vector<uint8_t> exact(full.begin(), full.begin() + long(n));
        CCParams record{};
        // Frames 0 and 1 lie within the two cdat pairs and 7 lies beyond them. INT64_MAX would
        // overflow if it were turned into a byte offset without a range check. Results are not
        // compared here, as a shortened sample may still be valid.
        for (int64_t frame : {int64_t(0), int64_t(1), int64_t(7), INT64_MAX})
            outputCCpacket(exact.data(), exact.size(), &record, frame);
        CaptionSampleEntryCount(exact.data(), exact.size());
    }
    CCParams record{};
    EXPECT_FALSE(outputCCpacket(full.data(), full.size(), &record, -1));
    // The claimed length of 100 means a null pointer has to be refused for itself, not because the
    // sample is too short.
    EXPECT_FALSE(outputCCpacket(nullptr, 100, &record, 0));
}

}  // namespace
