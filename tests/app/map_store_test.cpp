/*
 * Covers the map store and file times. It checks which received names count as plain map file
 * names and how numbered names are built when a name is taken. It also checks that received maps
 * are stored without replacing an existing file or leaving temporary files, and that a map date is
 * set only when it is above 1. The date encoding and the rename that refuses to overwrite are
 * tested on their own. A helper lists a folder's file names sorted, so a whole folder can be
 * compared with one expected list.
 */
#include "app/map_store.h"

#include "foundation/file_times.h"
#include "stream/app_files.h"
#include "tests/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace rv;
using testing_support::MakeTempDir;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Sorted because directory_iterator gives no fixed order. Only the file names are kept, so results
// do not depend on the temporary path.
std::vector<std::string> FilesIn(const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A plain name ends in ".map" in any case and has a non-empty stem. It must not contain any path,
// drive, leading dot or space, control character, wildcard, pipe, quote or angle bracket. Reserved
// device stems (CON, NUL, COM1, LPT9) are refused, but COM10 and console are accepted.
TEST(MapStore, PlainMapFileNames) {
    const struct {
        const char* Name;
        bool Plain;
    } cases[] = {
        {"E1L1.MAP", true},          {"roch.map", true},        {"My Map 2.Map", true},
        {"x.map.map", true},         {".map", false},           {"map", false},
        {"E1L1.MAP.txt", false},     {"Tolvane.dat", false},    {"../x.map", false},
        {"..\\x.map", false},        {"sub/x.map", false},      {"sub\\x.map", false},
        {"C:x.map", false},          {"C:\\x.map", false},      {"/etc/x.map", false},
        {"..", false},               {".hidden.map", false},    {" x.map", false},
        {"CON.map", false},          {"nul.MAP", false},        {"com1.map", false},
        {"LPT9.map", false},         {"COM10.map", true},       {"console.map", true},
        {"a\tb.map", false},         {"a?.map", false},         {"a*.map", false},
        {"a|b.map", false},          {"a\"b.map", false},       {"a<b>.map", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlainMapFileName(c.Name), c.Plain) << c.Name;
    // An embedded NUL byte is refused, and so is a 300-character stem, for its length.
    EXPECT_FALSE(IsPlainMapFileName(std::string(1, '\0') + "x.map"));
    EXPECT_FALSE(IsPlainMapFileName(std::string(300, 'a') + ".map"));
}

// The number goes before the last extension only, padded to three digits; 1000 simply uses four.
TEST(MapStore, NumberedNamesKeepTheExtension) {
    EXPECT_EQ(NumberedFileName("E1L1.MAP", 1), "E1L1_001.MAP");
    EXPECT_EQ(NumberedFileName("E1L1.MAP", 2), "E1L1_002.MAP");
    EXPECT_EQ(NumberedFileName("a.b.map", 12), "a.b_012.map");
    EXPECT_EQ(NumberedFileName("a.map", 1000), "a_1000.map");
}

// The existing E1L1.MAP keeps its bytes. Each store takes the next free number: first _001, then
// _002.
TEST(MapStore, StoresUnderFreeNamesNeverReplacing) {
    const std::string dir = MakeTempDir();
    WriteFile(dir + "E1L1.MAP", "old");
    const std::string image = "new map bytes";
    const auto* data = reinterpret_cast<const uint8_t*>(image.data());

    const std::string first = StoreReceivedMap(dir, "E1L1.MAP", data, static_cast<int64_t>(image.size()), 0);
    EXPECT_EQ(first, dir + "E1L1_001.MAP");
    const std::string second = StoreReceivedMap(dir, "E1L1.MAP", data, static_cast<int64_t>(image.size()), 0);
    EXPECT_EQ(second, dir + "E1L1_002.MAP");
    EXPECT_EQ(ReadFile(dir + "E1L1.MAP"), "old");
    EXPECT_EQ(ReadFile(first), image);
    EXPECT_EQ(ReadFile(second), image);
    // No temporary file is left behind.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"E1L1.MAP", "E1L1_001.MAP", "E1L1_002.MAP"}));

    // An empty map is still a file.
    EXPECT_EQ(StoreReceivedMap(dir, "empty.map", nullptr, 0, 0), dir + "empty.map");
    EXPECT_EQ(ReadFile(dir + "empty.map"), "");
}

// Each refused name returns an empty path and sets an error message. Nothing is created, neither
// in the folder nor beside it, so "../escape.map" did not escape to the root. A missing target
// folder fails in the same way.
TEST(MapStore, RefusedNamesAndFoldersLeaveNothing) {
    const std::string root = MakeTempDir();
    const std::string dir = root + "shared" + std::string(1, PathDelim());
    std::filesystem::create_directories(dir);
    const uint8_t byte = 7;
    for (const char* name : {"../escape.map", "x.txt", "CON.map", "sub/x.map"}) {
        std::string error;
        EXPECT_EQ(StoreReceivedMap(dir, name, &byte, 1, 0, &error), "") << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    EXPECT_TRUE(FilesIn(dir).empty());
    EXPECT_EQ(FilesIn(root), std::vector<std::string>{"shared"});
    std::string error;
    EXPECT_EQ(StoreReceivedMap(root + "missing", "x.map", &byte, 1, 0, &error), "");
    EXPECT_FALSE(error.empty());
}

// A date above 1 is set on the file. Values of 1, 0.5, 0 and -3 leave the time the file was
// written, which is checked against a fixed past date.
TEST(MapStore, DateSetOnlyAboveOne) {
    const std::string dir = MakeTempDir();
    const uint8_t byte = 1;
    // 2005-06-07 08:09:10 local time.
    const double when = EncodeDateTime({2005, 6, 7, 8, 9, 10});
    const std::string dated = StoreReceivedMap(dir, "dated.map", &byte, 1, when);
    double got = 0;
    int64_t size = 0;
    ASSERT_TRUE(GetFileDateTimeAndSize(dated, got, size));
    EXPECT_EQ(size, 1);
    EXPECT_NEAR(got, when, 1.0 / 86400); // the read is to 2 seconds; 10 is even, so exact

    for (double low : {1.0, 0.5, 0.0, -3.0}) {
        const std::string kept = StoreReceivedMap(dir, "now.map", &byte, 1, low);
        ASSERT_FALSE(kept.empty());
        ASSERT_TRUE(GetFileDateTimeAndSize(kept, got, size));
        EXPECT_GT(got, EncodeDateTime({2020, 1, 1, 0, 0, 0})) << low; // the time it was written
    }
}

// Dates count days from 1899-12-30, with the time of day as a fraction. 1900-01-01 at noon is 2
// days plus 0.5, giving 2.5. A leap-day time with even seconds decodes back to every field.
TEST(FileTimes, DateTimeEncoding) {
    EXPECT_EQ(EncodeDateTime({1899, 12, 30, 0, 0, 0}), 0.0);
    EXPECT_EQ(EncodeDateTime({1900, 1, 1, 12, 0, 0}), 2.5);
    EXPECT_EQ(EncodeDateTime({2000, 1, 1, 0, 0, 0}), 36526.0);
    const TLocalTime t = DecodeDateTime(EncodeDateTime({2024, 2, 29, 23, 59, 58}));
    EXPECT_EQ((std::array<int, 6>{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second}),
              (std::array<int, 6>{2024, 2, 29, 23, 59, 58}));
}

// An existing target refuses the rename and keeps its content; a free target receives the file and
// the source name disappears.
TEST(FileTimes, RenameNeverReplaces) {
    const std::string dir = MakeTempDir();
    WriteFile(dir + "a", "A");
    WriteFile(dir + "b", "B");
    EXPECT_FALSE(RenameFileNoReplace(dir + "a", dir + "b"));
    EXPECT_EQ(ReadFile(dir + "b"), "B");
    EXPECT_TRUE(RenameFileNoReplace(dir + "a", dir + "c"));
    EXPECT_EQ(ReadFile(dir + "c"), "A");
    EXPECT_FALSE(std::filesystem::exists(dir + "a"));
}

} // namespace
