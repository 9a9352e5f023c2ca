// Writes the seed corpus of fuzz_caption_packet: caption samples of each kind the movie
// caption tracks carry ('cdat', 'cdat' + 'cdt2', 'ccdp' with a 73-byte packet, mixed).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Puts an 8-byte header before the payload: the size in big-endian order, then four type
// characters. The size counts the header too, so a 2-byte payload gives 00 00 00 0A.
Bytes atom(const char* type, const Bytes& payload) {
    const uint32_t size = uint32_t(payload.size() + 8);
    Bytes out = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(type[i]));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Needs a length of at least 3, because three bytes are overwritten after the fill. cdp(73) gives
// 96 69 49 and then 70 bytes of FA.
Bytes cdp(uint8_t length) {
    Bytes out(length, 0xFA);
    out[0] = 0x96;
    out[1] = 0x69;
    out[2] = length;
    return out;
}

Bytes cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // In the fourth seed one 'ccdp' atom holds two packets: 73 + 40 + 8 makes 121 bytes, and the
    // 'cdat' atom after it adds 10.
    const std::vector<Bytes> seeds = {
        atom("cdat", {0x14, 0x2C}),
        cat(atom("cdat", {0x94, 0x20, 0x94, 0x20, 0x94, 0xae}), atom("cdt2", {0x15, 0x2D})),
        atom("ccdp", cdp(73)),
        cat(atom("ccdp", cat(cdp(73), cdp(40))), atom("cdat", {0x14, 0x2C})),
        cat(atom("free", {1, 2, 3}), atom("cdt2", {0x15, 0x2D, 0x80, 0x80})),
    };
    int written = 0;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        // The folder must already exist, since fopen creates only the file. Seeds written before a
        // failure stay there.
        if (f == nullptr) return 1;
        std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
        std::fclose(f);
        ++written;
    }
    std::printf("fuzz_caption_packet: %d seeds\n", written);
    return 0;
}
