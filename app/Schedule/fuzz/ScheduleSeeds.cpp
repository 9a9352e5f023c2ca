// Writes the seed corpus of fuzz_schedule_file: schedules in the writer's two line forms, with
// every line ending, a byte-order mark, blank lines, short lines, impossible dates and times,
// starts out of order and bytes that are not UTF-8.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    const char* schedules[] = {
        "2014-03-05\t21:00:00\t/Volumes/Play out/Morning News.vpls\t1\n\t\t/p/B.vpls\t0\n",
        ("\xEF\xBB\xBF" "2014-03-05\t21:00:00\t/a.vpls\t0\r\n\r\n\t\t/b.vpls\t1\r\nx\t\t/c.vpls\tyes\r"),
        "2014-02-30\t21:00:00\t/a\t0\n2014-03-05\t24:00:00\t/b\t0\n2014-03-05\t21:00\t/c\t2\n",
        "2014-03-05\t21:00:00\t/a\t0\n2014-03-05\t21:00:00\t/b\t0\n2014-03-05\t20:00:00\t/c\t0",
        "2014-03-05\t21:00:00\t/a\n\t\t/b\t0\tfifth\tsixth\n",
        "\t\t/\xC3\xA9mission du soir.vpls\t1\xC2\x85\t\t/\xE6\x97\xA5.vpls\t0\xE2\x80\xA8\t\t/z\t0\xE2\x80\xA9",
        "\t\t/caf\xE9.vpls\t0\n",
        "2014-03-30\t02:30:00\t/gap.vpls\t0\n2014-10-26\t02:30:00\t/twice.vpls\t1\n",
        "",
    };
    int i = 0;
    for (const char* s : schedules)
        std::ofstream(corpus + "/seed-" + std::to_string(i++) + ".txt", std::ios::binary) << s;
    return 0;
}
