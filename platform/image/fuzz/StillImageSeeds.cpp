// Writes the seed corpus of fuzz_still_image: small PNG and TGA pictures made with the ffmpeg
// command (with and without alpha, run-length and plain), and an uncompressed PSD.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

void put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    struct Seed {
        const char* name;
        const char* output;
    };
    const Seed seeds[] = {
        {"seed-rgba.png", "-pix_fmt rgba"},  {"seed-rgb.png", "-pix_fmt rgb24"},
        {"seed-grey.png", "-pix_fmt gray"},  {"seed-pal.png", "-pix_fmt pal8"},
        {"seed-bgra.tga", "-pix_fmt bgra -rle 0"}, {"seed-rle.tga", "-pix_fmt bgra -rle 1"},
        {"seed-bgr.tga", "-pix_fmt bgr24"},
    };
    int written = 0;
    for (const auto& s : seeds) {
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=24x16 -frames:v 1 " +
                                    std::string(s.output) + " " + corpus + "/" + s.name;
        if (std::system(command.c_str()) == 0) ++written;
        else std::fprintf(stderr, "seed %s: ffmpeg failed\n", s.name);
    }
    // An uncompressed 5 x 3 RGB PSD with alpha: header, three empty sections, four planes.
    std::vector<std::uint8_t> psd = {'8', 'B', 'P', 'S'};
    put16(psd, 1);
    psd.insert(psd.end(), 6, 0);
    put16(psd, 4);
    put32(psd, 3);
    put32(psd, 5);
    put16(psd, 8);
    put16(psd, 3);
    put32(psd, 0);
    put32(psd, 0);
    put32(psd, 0);
    put16(psd, 0);
    for (int i = 0; i < 4 * 15; ++i) psd.push_back(static_cast<std::uint8_t>(i * 17));
    std::ofstream(corpus + "/seed.psd", std::ios::binary)
        .write(reinterpret_cast<const char*>(psd.data()), static_cast<std::streamsize>(psd.size()));
    ++written;
    std::printf("fuzz_still_image: %d seeds\n", written);
    return 0;
}
