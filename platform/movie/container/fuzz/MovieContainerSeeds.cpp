// Writes the seed corpus of fuzz_movie_container: the test movies (made with the ffmpeg
// command), good and broken, each small enough to mutate quickly.
#include "MovieFixtures.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    using platform::movie::testing::MovieFixtures;
    const std::string corpus = argv[1];
    MovieFixtures fixtures(corpus + "/../../movie-fixtures");
    constexpr std::size_t kLargestSeed = 256 * 1024;
    int written = 0;
    for (auto f : MovieFixtures::all()) {
        try {
            const auto bytes = platform::movie::testing::readFileBytes(fixtures.path(f));
            if (bytes.size() > kLargestSeed) continue;
            platform::movie::testing::writeFileBytes(corpus + "/seed-" + MovieFixtures::name(f), bytes);
            ++written;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "seed %s: %s\n", MovieFixtures::name(f), e.what());
            return 1;
        }
    }
    std::printf("fuzz_movie_container: %d seeds\n", written);
    return 0;
}
