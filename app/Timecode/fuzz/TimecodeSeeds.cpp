// Writes the seed corpora of the reader-box and deck-reply fuzz targets: the folder's name says which.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    std::vector<std::string> seeds;
    if (corpus.find("reader_box") != std::string::npos) {
        // The first byte picks the frame rate in the fuzz target: 2 gives 25, 4 gives 30.
        seeds = {std::string("\x02\r12:34:56.12 \r12:34:56;13 ", 27), std::string("\x04\r?\r29:00:00.00 ", 17),
                 std::string("\x02\r12.34:56.12 \r12:34:56.1\xff", 26)};
    } else {
        // The first byte modulo 6 picks the fuzz target's case: 1 the time, 3 the device, 4 the
        // status, 5 the commands, 0 raw frames. Lengths are given because zero bytes occur inside;
        // the last seed even starts with one and would otherwise be empty.
        seeds = {std::string("\x01\x71\x36\x00\xa7\x74\x04\x12\x34\x56\x01\x1d", 12),
                 std::string("\x03\x12\x11\x20\x25\x68", 6), std::string("\x04\x71\x20\x21\xb2", 5),
                 std::string("\x05\x10\x01\x11\x10\x01\x11\x10\x01\x11", 10),
                 std::string("\x00\x7f\x0c\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x0b", 19)};
    }
    int i = 0;
    for (const std::string& seed : seeds) std::ofstream(corpus + "/seed" + std::to_string(i++), std::ios::binary) << seed;
    return 0;
}
