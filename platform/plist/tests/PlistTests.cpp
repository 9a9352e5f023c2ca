/*
 * Checks the property list reader, the two writers, the coercing getters, the ordered dictionary
 * and the QVariant conversion, with Python's plistlib as an independent judge of the files. One
 * fixture exists twice, as a Python dictionary in the script below and as expectedFixture here,
 * and the two must change together, key order included. File tests get a directory of their own,
 * write the script there and drive it through the shell, so python3 and plistutil must be on the
 * path. Shapes such as cycles and runaway sharing are assembled byte by byte by binaryList and
 * arrayObject.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <QDateTime>
#include <QPoint>
#include <QTimeZone>

#include "platform/plist/QtValue.h"
#include "platform/plist/Value.h"

using namespace platform::plist;
namespace fs = std::filesystem;

namespace {

// Gives the running test an empty directory named after it; outside a test current_test_info() is
// null. The suite name is not part of the path, so tests in different suites must not share a
// name. Leftovers are deleted at the start and not at the end, which keeps the files of a failed
// test.
fs::path tempDir() {
    const char* env = std::getenv("CORVANE_TEST_TMP");
    fs::path dir = env ? fs::path(env) : fs::temp_directory_path() / "platform_plist_tests";
    dir /= ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The command goes through the shell, which reports a program it cannot find as 127. A command
// ended by a signal gives -1, so it cannot pass for a success.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The fixture every format test shares, made by Python's plistlib: every type, nesting, negative
// and 64-bit integers, booleans beside the integers 0 and 1, and keys out of sorted order.
// `describe` renders what plistlib reads with its types and key order, for comparing files.
const char* kFixtureScript = R"PY(
import datetime, plistlib, sys

def fixture():
    return {
        "zeta": "first key, not sorted",
        "text": "caf\u00e9 <&> \"quoted\" \u2013 \U0001F3AC",
        "empty text": "",
        "zero": 0,
        "one": 1,
        "yes": True,
        "no": False,
        "minus one": -1,
        "int max": 2**63 - 1,
        "int min": -2**63,
        "forty bits": 2**40 + 7,
        "real": 0.1,
        "negative real": -2.5,
        "huge real": 1e300,
        "whole real": 48000.0,
        "date": datetime.datetime(2020, 5, 17, 12, 34, 56),
        "data": bytes([0, 1, 2, 255, 254]),
        "empty data": b"",
        "array": [1, "two", [3.5, {"deep": True, "a": -7}], []],
        "empty dict": {},
        "alpha": {"m": 1, "b": [False, 0, True, 1], "A": "upper"},
    }

def describe(v):
    if isinstance(v, bool): return "bool:" + ("1" if v else "0")
    if isinstance(v, int): return "int:%d" % v
    if isinstance(v, float): return "real:%r" % v
    if isinstance(v, str): return "str:" + repr(v)
    if isinstance(v, bytes): return "data:" + v.hex()
    if isinstance(v, datetime.datetime): return "date:" + v.isoformat()
    if isinstance(v, list): return "[" + ",".join(describe(x) for x in v) + "]"
    if isinstance(v, dict): return "{" + ",".join(repr(k) + "=" + describe(x) for k, x in v.items()) + "}"
    raise SystemExit("unexpected type %r" % type(v))

mode = sys.argv[1]
if mode == "write":
    folder = sys.argv[2]
    with open(folder + "/fixture.xml", "wb") as f: plistlib.dump(fixture(), f, sort_keys=False)
    with open(folder + "/fixture.bin", "wb") as f:
        plistlib.dump(fixture(), f, fmt=plistlib.FMT_BINARY, sort_keys=False)
elif mode == "compare":
    with open(sys.argv[2], "rb") as f: got = describe(plistlib.load(f))
    want = describe(fixture())
    if got != want:
        print("plistlib reads\n" + got + "\nwanted\n" + want)
        sys.exit(1)
elif mode == "custom":
    # argv[3]: a Python expression written in the given format to the path argv[2]
    value = eval(sys.argv[3], {"datetime": datetime, "plistlib": plistlib})
    fmt = plistlib.FMT_BINARY if sys.argv[4] == "bin" else plistlib.FMT_XML
    with open(sys.argv[2], "wb") as f: plistlib.dump(value, f, fmt=fmt, sort_keys=False)
)PY";

// The same fixture as our value.
Value expectedFixture() {
    Dictionary d;
    d.set("zeta", "first key, not sorted");
    d.set("text", "caf\u00e9 <&> \"quoted\" \u2013 \U0001F3AC");
    d.set("empty text", "");
    d.set("zero", 0);
    d.set("one", 1);
    d.set("yes", true);
    d.set("no", false);
    d.set("minus one", -1);
    d.set("int max", std::numeric_limits<std::int64_t>::max());
    d.set("int min", std::numeric_limits<std::int64_t>::min());
    d.set("forty bits", (std::int64_t{1} << 40) + 7);
    d.set("real", 0.1);
    d.set("negative real", -2.5);
    d.set("huge real", 1e300);
    // A real with no fraction must stay a real and not come back as the integer 48000.
    d.set("whole real", 48000.0);
    d.set("date", Date{1589718896});  // 2020-05-17T12:34:56Z
    d.set("data", Data{0, 1, 2, 255, 254});
    d.set("empty data", Data{});
    Dictionary deep;
    deep.set("deep", true);
    deep.set("a", -7);
    d.set("array", Array{1, "two", Array{3.5, deep}, Array{}});
    d.set("empty dict", Dictionary{});
    Dictionary alpha;
    alpha.set("m", 1);
    alpha.set("b", Array{false, 0, true, 1});
    alpha.set("A", "upper");
    d.set("alpha", alpha);
    return d;
}

// A binary list of the given objects (references and offsets four bytes wide), top object 0.
std::string binaryList(const std::vector<std::string>& objects) {
    // Big-endian, as the format stores its numbers. The braces build the string from the
    // characters themselves, so zero bytes are kept.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string out = "bplist00";
    std::vector<std::uint32_t> offsets;
    for (const std::string& o : objects) {
        // The offset is taken before the object is appended; the first is 8, right after the
        // header.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out += o;
    }
    const auto table = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t offset : offsets) out += be32(offset);
    // The trailer is 32 bytes: six zero bytes, the widths of an offset and of a reference (4 and
    // 4), then three 64-bit numbers, which are the object count, the top object and the position
    // of the offset table. Four zero bytes before be32 widen it to 64 bits. Two arrays of one
    // reference each take 5 bytes apiece, so their offsets are 8 and 13, the table starts at 18
    // and the list ends at 58.
    out += std::string(6, '\0') + "\x04\x04";
    out += std::string(4, '\0') + be32(static_cast<std::uint32_t>(objects.size()));
    out += std::string(8, '\0');
    out += std::string(4, '\0') + be32(table);
    return out;
}

// An array object of the given references (at most 14).
std::string arrayObject(const std::vector<std::uint32_t>& refs) {
    // The high half of the marker byte says array and the low half holds the count. 15 there would
    // mean that the count follows separately, hence the limit of 14. {1, 1} gives A2 and eight
    // bytes of references.
    std::string o(1, static_cast<char>(0xA0 | refs.size()));
    for (std::uint32_t r : refs)
        o += std::string{static_cast<char>(r >> 24), static_cast<char>(r >> 16), static_cast<char>(r >> 8),
                         static_cast<char>(r)};
    return o;
}

class PlistFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tempDir();
        script = dir / "fixture.py";
        writeText(script, kFixtureScript);
    }
    // args is pasted into the shell command as it stands, so callers quote their paths and
    // expressions. The result is the script's exit code: 1 when compare finds a difference or an
    // exception ends it, 0 when it ran through.
    int python(const std::string& args) { return run("python3 '" + script.string() + "' " + args); }

    fs::path dir;
    fs::path script;
};

// Every type and nesting that plistlib writes, in both formats, reads as the same typed value
// with the file's key order.
TEST_F(PlistFiles, ReadsWhatPlistlibWritesInBothFormats) {
    ASSERT_EQ(python("write '" + dir.string() + "'"), 0);
    const Value want = expectedFixture();
    for (const char* name : {"fixture.xml", "fixture.bin"}) {
        SCOPED_TRACE(name);
        const Value got = readFile((dir / name).string());
        ASSERT_TRUE(got.is(Type::dictionary));
        EXPECT_EQ(got.ifDictionary()->keys(), want.ifDictionary()->keys());
        const Dictionary& g = *got.ifDictionary();
        for (const auto& key : want.ifDictionary()->keys()) {
            ASSERT_TRUE(g.contains(key)) << key;
            EXPECT_EQ(g.at(key).type(), want.ifDictionary()->at(key).type()) << key;
            EXPECT_TRUE(g.at(key) == want.ifDictionary()->at(key)) << key;
        }
        EXPECT_TRUE(got == want);
    }
}

// What we write reads in plistlib with the same types, values and key order, directly and
// after plistutil has turned it into a binary list.
TEST_F(PlistFiles, WrittenXmlReadsBackInPlistlibAndPlistutil) {
    const fs::path ours = dir / "ours.plist";
    writeText(ours, toXml(expectedFixture()));
    // The script prints both descriptions when they differ. They carry types and order, so True
    // written as 1 or keys that were sorted would show.
    EXPECT_EQ(python("compare '" + ours.string() + "'"), 0);

    const fs::path binary = dir / "ours.bin";
    ASSERT_EQ(run("plistutil -i '" + ours.string() + "' -o '" + binary.string() + "' -f bin"), 0);
    EXPECT_EQ(readText(binary).substr(0, 8), "bplist00");
    EXPECT_EQ(python("compare '" + binary.string() + "'"), 0);

    // And our own reader gives back the value we wrote, from both.
    EXPECT_TRUE(readFile(ours.string()) == expectedFixture());
    EXPECT_TRUE(readFile(binary.string()) == expectedFixture());
}

// The binary writer gives what plistlib reads with the same types, values and key order, and
// what our reader reads back as the value written.
TEST_F(PlistFiles, WrittenBinaryReadsBackInPlistlib) {
    const fs::path ours = dir / "ours.bin";
    writeText(ours, toBinary(expectedFixture()));
    EXPECT_EQ(readText(ours).substr(0, 8), "bplist00");
    EXPECT_EQ(python("compare '" + ours.string() + "'"), 0);
    EXPECT_TRUE(readFile(ours.string()) == expectedFixture());
    // The explicit length keeps the NUL and what follows; from the literal alone the string would
    // end at "a".
    EXPECT_THROW(toBinary(Value(std::string("a\0b", 3))), Error);
}

// Dates are whole seconds rounded down, on both sides of the library's reference date and
// beyond its 32-bit range; writing refuses what the file cannot hold.
TEST_F(PlistFiles, DatesAreWholeSecondsRoundedDown) {
    const fs::path file = dir / "dates.bin";
    // The binary format stores a date as a real number of seconds, so the fractions reach the
    // reader; the XML form has whole seconds only.
    ASSERT_EQ(python("custom '" + file.string() +
                     "' \"[datetime.datetime(2001,1,1) + datetime.timedelta(seconds=s) for s in "
                     "(-1.5, -0.5, 0, 0.5, 1.5)] + [datetime.datetime(1900,1,1), "
                     "datetime.datetime(2100,3,1,0,0,1), datetime.datetime(1999,12,31,23,59,59,900000)]\" bin"),
              0);
    const Value got = readFile(file.string());
    const std::int64_t ref = 978307200;
    // -1.5 must give ref - 2 and -0.5 ref - 1, where truncation would give ref - 1 and ref. 1900
    // and 2100 lie more than 2^31 seconds from the reference date, and 23:59:59.9 stays in 1999.
    const Array want{Date{ref - 2}, Date{ref - 1}, Date{ref}, Date{ref}, Date{ref + 1},
                     Date{-2208988800}, Date{4107542401}, Date{946684799}};
    ASSERT_TRUE(got.ifArray());
    ASSERT_EQ(got.ifArray()->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ((*got.ifArray())[i].ifDate()->secondsSince1970, want[i].ifDate()->secondsSince1970) << i;

    // Both limits are themselves valid. One second past either is refused, and the second refusal
    // also covers a date inside an array.
    EXPECT_TRUE(read(toXml(Array{earliestDate(), latestDate()})) == Value(Array{earliestDate(), latestDate()}));
    EXPECT_THROW(toXml(Date{earliestDate().secondsSince1970 - 1}), Error);
    EXPECT_THROW(toXml(Array{Date{latestDate().secondsSince1970 + 1}}), Error);
}

// An unsigned integer above the signed range (plistlib writes it as a 128-bit integer) cannot be
// a signed 64-bit integer: it reads as the nearest real, and -1 stays -1.
TEST_F(PlistFiles, UnsignedAboveTheSignedRangeReadsAsReal) {
    for (const char* format : {"xml", "bin"}) {
        const fs::path file = dir / (std::string("u.") + format);
        ASSERT_EQ(python("custom '" + file.string() + "' '[2**64 - 1, 2**63, -1]' " + format), 0);
        const Value got = readFile(file.string());
        ASSERT_TRUE(got.ifArray()) << format;
        // In the binary list the low eight bytes of 2^64 - 1 are all ones, exactly as in -1, so a
        // reader that looked only at those would confuse them. 18446744073709551615 is not
        // representable as a double and rounds to 2^64; 2^63 is exact.
        EXPECT_TRUE(got == Value(Array{18446744073709551615.0, 9223372036854775808.0, -1})) << format;
    }
}

// Anything that is not a whole property list is an Error with its reason, never a crash.
TEST_F(PlistFiles, BadInputIsAnErrorWithItsReason) {
    std::string deep;
    for (int i = 0; i < kMaxDepth + 10; ++i) deep += "<array>";
    for (int i = 0; i < kMaxDepth + 10; ++i) deep += "</array>";
    // Deep enough that a recursive parse or free would overflow the stack.
    std::string hugeDeep;
    for (int i = 0; i < 200000; ++i) hugeDeep += "<array>";
    for (int i = 0; i < 200000; ++i) hugeDeep += "</array>";
    std::vector<std::string> chain;
    for (std::uint32_t i = 0; i + 1 < 100000; ++i) chain.push_back(arrayObject({i + 1}));
    chain.push_back(arrayObject({}));
    const std::string deepBinary = binaryList(chain);
    // Forty arrays each holding the next one twice: 2^40 values once expanded.
    std::vector<std::string> doubling;
    // Object i ends up in 2^i places, so the 40 objects, in a list of 552 bytes, stand for 2^40 -
    // 1 values, far above kMaxValues, which is 2^22.
    for (std::uint32_t i = 0; i + 1 < 40; ++i) doubling.push_back(arrayObject({i + 1, i + 1}));
    doubling.push_back(arrayObject({}));
    const std::string laughs = binaryList(doubling);
    const std::string header = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    const std::string good = toXml(expectedFixture());
    // reason is a piece of the expected message, so a case fails if the input is refused for
    // something else.
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // The two objects of "binary holding itself" refer to each other, 0 to 1 and 1 to 0; "binary
    // reference to no object" refers to 7 in a list of one.
    const Case cases[] = {
        {"empty", "", "empty"},
        {"text", "hello, world", "XML"},
        {"cut XML", good.substr(0, good.size() / 2), "XML"},
        {"binary header only", "bplist00", "binary"},
        {"binary garbage", std::string("bplist00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 22),
         "binary"},
        {"too deep", header + deep + "</plist>", "deep"},
        {"far too deep", header + hugeDeep + "</plist>", "deep"},
        {"binary too deep", deepBinary, "deep"},
        {"binary holding itself", binaryList({arrayObject({1}), arrayObject({0})}), "itself"},
        {"binary expanding without bound", laughs, "too many values"},
        {"binary reference to no object", binaryList({arrayObject({7})}), "no object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read(c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }

    // Shared objects within bounds read at each of their places.
    const Value shared = read(binaryList({arrayObject({1, 1, 2}), arrayObject({2, 2}), arrayObject({})}));
    // Object 1 stands in two places and object 2 in five, so three objects become eight values.
    EXPECT_TRUE(shared == Value(Array{Array{Array{}, Array{}}, Array{Array{}, Array{}}, Array{}}));

    // A binary list cut anywhere after its header fails, or yields a value; it never crashes.
    ASSERT_EQ(python("write '" + dir.string() + "'"), 0);
    const std::string binary = readText(dir / "fixture.bin");
    // Starts at 8 to keep the header, so each piece still looks like a binary list; steps of 7 cut
    // at varied places without parsing once per byte.
    for (std::size_t n = 8; n < binary.size(); n += 7) {
        try {
            read(std::string_view(binary).substr(0, n));
        } catch (const Error&) {
        }
    }

    // An object reference (written by keyed archivers) is refused by name.
    const fs::path uid = dir / "uid.bin";
    ASSERT_EQ(python("custom '" + uid.string() + "' '{\"r\": plistlib.UID(3)}' bin"), 0);
    try {
        readFile(uid.string());
        ADD_FAILURE() << "no error for a UID";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("UID"), std::string::npos) << e.what();
    }

    // A NUL inside a string or a key (which would trip the library) is refused, in either format.
    struct Nul {
        const char* name;
        // The raw strings leave \x00 for Python to decode, and the expressions use double quotes
        // because the command wraps them in single ones.
        const char* python;  // written in binary by plistlib
    };
    // The accented letter makes plistlib write UTF-16, where a zero byte is half of an ordinary
    // character, so the check has to go by whole code units. The 41 characters of the last case
    // exceed the 14 that fit beside the type in the marker byte, so their count is stored
    // separately.
    const Nul nuls[] = {
        {"in a string", R"({"k": "x\x00y"})"},
        {"in a key", R"({"a\x00b": 1})"},
        {"in a nested UTF-16 string", R"([[{"k": "\u00e9\x00"}]])"},
        {"in a long string", R"(["a" * 40 + "\x00"])"},
    };
    for (const Nul& c : nuls) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "nul.bin";
        ASSERT_EQ(python("custom '" + file.string() + "' '" + c.python + "' bin"), 0);
        try {
            readFile(file.string());
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
        }
    }
    // The NUL comes as a raw byte, as a decimal reference inside a key and as a hexadecimal one
    // with leading zeros.
    for (const std::string& xml : {header + std::string("<string>a\0b</string></plist>", 29),
                                  header + "<dict><key>a&#0;b</key><true/></dict></plist>",
                                  header + "<string>&#x0000;</string></plist>"}) {
        try {
            read(xml);
            ADD_FAILURE() << "no error for " << xml;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
        }
    }
    // References that contain zeros but stand for other characters must pass: hexadecimal 41 and
    // decimal 0065 are both A, and decimal 10 is a line feed.
    EXPECT_TRUE(read(header + "<string>&#x41;&#10;&#0065;</string></plist>") == Value("A\nA"));

    EXPECT_THROW(readFile((dir / "missing.plist").string()), Error);
    EXPECT_THROW(readFile(dir.string()), Error);
    EXPECT_THROW(toXml(Value(std::string("a\0b", 3))), Error);
}

// The getters coerce between the number types and from strings; other types read as zero.
TEST(PlistValue, GettersCoerce) {
    struct Case {
        const char* name;
        Value value;
        std::int64_t integer;
        double real;
        bool boolean;
        std::optional<std::string> string;
    };
    // The text "-7.5" is -7 as an integer, since reading stops at the point; "YES" and "true" are
    // true yet 0 as numbers; "99999999999999999999" saturates as an integer but is 1e20 as a real.
    const Case cases[] = {
        {"bool true", true, 1, 1.0, true, "1"},
        {"bool false", false, 0, 0.0, false, "0"},
        {"integer 1", 1, 1, 1.0, true, "1"},
        {"integer 0", 0, 0, 0.0, false, "0"},
        {"integer -13", -13, -13, -13.0, true, "-13"},
        {"real 2.75", 2.75, 2, 2.75, true, "2.75"},
        {"real -2.75", -2.75, -2, -2.75, true, "-2.75"},
        {"real 0.25", 0.25, 0, 0.25, true, "0.25"},
        {"real 1e30", 1e30, std::numeric_limits<std::int64_t>::max(), 1e30, true, "1e+30"},
        {"real -1e30", -1e30, std::numeric_limits<std::int64_t>::min(), -1e30, true, "-1e+30"},
        {"string 42", "  42abc", 42, 42.0, true, "  42abc"},
        {"string -7.5", "-7.5", -7, -7.5, true, "-7.5"},
        {"string YES", "YES", 0, 0.0, true, "YES"},
        {"string true", "true", 0, 0.0, true, "true"},
        {"string no", "no", 0, 0.0, false, "no"},
        {"string 007", "+007", 7, 7.0, true, "+007"},
        {"string 000", "000", 0, 0.0, false, "000"},
        {"string huge", "99999999999999999999", std::numeric_limits<std::int64_t>::max(), 1e20, true,
         "99999999999999999999"},
        {"empty string", "", 0, 0.0, false, ""},
        {"date", Date{5}, 0, 0.0, false, std::nullopt},
        {"data", Data{1}, 0, 0.0, false, std::nullopt},
        {"array", Array{1}, 0, 0.0, false, std::nullopt},
        {"dictionary", Dictionary{}, 0, 0.0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toInteger(), c.integer);
        EXPECT_DOUBLE_EQ(c.value.toReal(), c.real);
        EXPECT_EQ(c.value.toBoolean(), c.boolean);
        // An empty string and no string differ: "" gives a present, empty text, while a date gives
        // nullopt.
        EXPECT_EQ(c.value.toString(), c.string);
    }
    EXPECT_EQ(Value(std::numeric_limits<std::int64_t>::min()).toInteger(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Value("-9223372036854775808").toInteger(), std::numeric_limits<std::int64_t>::min());
}

// Keys keep the order they were first set in through replacement, removal and growth.
TEST(PlistValue, DictionaryKeepsInsertionOrder) {
    Dictionary d;
    // Key kN gets the value 299 - N, so k299 is first and k0 last. 300 insertions make the key
    // vector reallocate repeatedly, which moves short strings and tests the rebuilding of the
    // index.
    for (int i = 0; i < 300; ++i) d.set("k" + std::to_string(299 - i), i);
    d.set("k150", "replaced");
    EXPECT_TRUE(d.remove("k299"));
    EXPECT_FALSE(d.remove("k299"));
    ASSERT_EQ(d.size(), 299u);
    EXPECT_EQ(d.keyAt(0), "k298");
    EXPECT_EQ(d.keyAt(298), "k0");
    // With k299 gone, position p holds k(298 - p), so k150 is at 148: replacing its value did not
    // move it.
    EXPECT_EQ(d.keys()[148], "k150");
    EXPECT_TRUE(*d.find("k150") == Value("replaced"));
    for (int i = 0; i < 299; ++i) ASSERT_TRUE(d.find("k" + std::to_string(i))) << i;
    const Dictionary copy = d;
    Dictionary moved = std::move(d);
    EXPECT_TRUE(copy == moved);
    // 299 - 7 = 292. The copy and the moved dictionary must each find the key through an index of
    // their own strings.
    EXPECT_TRUE(*copy.find("k7") == Value(292));
    EXPECT_TRUE(*moved.find("k7") == Value(292));
    EXPECT_THROW(copy.at("absent"), Error);

    const Value back = read(toXml(copy));
    EXPECT_EQ(back.ifDictionary()->keys(), copy.keys());
}

// The value with every dictionary's keys in QVariantMap's (sorted) order.
Value sortedKeys(const Value& v) {
    if (const Array* a = v.ifArray()) {
        Array out;
        for (const Value& item : *a) out.push_back(sortedKeys(item));
        return out;
    }
    if (const Dictionary* d = v.ifDictionary()) {
        std::vector<std::string> keys = d->keys();
        // Sorting goes by QString, which compares UTF-16 code units. Comparing the UTF-8 bytes
        // would order characters above U+FFFF differently from those between U+E000 and U+FFFF.
        std::sort(keys.begin(), keys.end(),
                  [](const std::string& a, const std::string& b) { return toQString(a) < toQString(b); });
        Dictionary out;
        for (const auto& key : keys) out.set(key, sortedKeys(d->at(key)));
        return out;
    }
    return v;
}

// QVariant conversion keeps the types; dictionaries come back in the map's key order.
TEST(PlistValue, ConvertsToAndFromQVariant) {
    const Value fixture = expectedFixture();
    const QVariant v = toQVariant(fixture);
    const QVariantMap map = v.toMap();
    EXPECT_EQ(map.value("int min").typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value("yes").typeId(), QMetaType::Bool);
    EXPECT_EQ(map.value("real").typeId(), QMetaType::Double);
    EXPECT_EQ(map.value("text").toString(), QString::fromUtf8("caf\u00e9 <&> \"quoted\" \u2013 \U0001F3AC"));
    EXPECT_EQ(map.value("date").toDateTime(), QDateTime(QDate(2020, 5, 17), QTime(12, 34, 56), QTimeZone::utc()));
    EXPECT_EQ(map.value("data").toByteArray(), QByteArray("\x00\x01\x02\xff\xfe", 5));

    // The map has lost the fixture's order, so the fixture is sorted the same way before
    // comparing.
    EXPECT_TRUE(fromQVariant(v) == sortedKeys(fixture));
    EXPECT_TRUE(fromQVariant(QVariant(7u)) == Value(7));
    EXPECT_TRUE(fromQVariant(QStringList{"a", "b"}) == Value(Array{"a", "b"}));
    // -1500 ms is -1.5 s, which rounds down to -2; truncation would give -1.
    EXPECT_TRUE(fromQVariant(QDateTime::fromMSecsSinceEpoch(-1500, QTimeZone::utc())) == Value(Date{-2}));
    EXPECT_THROW(fromQVariant(QVariant()), Error);
    EXPECT_THROW(fromQVariant(QVariant::fromValue(QPoint(1, 2))), Error);
}

}  // namespace
