#include "app/reopen_menu.h"

#include "app/file_find.h"
#include "stream/app_files.h"
#include "tests/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace rv;
using testing_support::MakeTempDir;

namespace {

std::string D() { return std::string(1, PathDelim()); }
// A folder entry (built by appending: operator+ on a literal trips a false -Wrestrict of mingw's g++ 12).
std::string FolderEntry(const std::string& Folder) { return std::string(1, '\\').append(Folder); }

// Files need not exist: anything that is not an existing folder is a file entry.
class Mru : public ::testing::Test {
protected:
    void SetUp() override {
        Root = MakeTempDir();
        Maps = Root + "Maps";
        std::filesystem::create_directories(Maps);
    }
    std::string Root, Maps;
    TStrings List;
};

TEST_F(Mru, AFileAddsItselfAndItsFolder) {
    AddFileFolderMRU(List, Maps + D() + "e1l1.map", 5, 10);
    AddFileFolderMRU(List, Root + "Other" + D() + "x.map", 5, 10);
    EXPECT_EQ(List, (TStrings{"\\" + Root + "Other", "\\" + Maps, Root + "Other" + D() + "x.map",
                              Maps + D() + "e1l1.map"}));
}

TEST_F(Mru, AnExistingFolderAddsOnlyItsFolderEntry) {
    AddFileFolderMRU(List, Maps + D() + "a.map", 5, 10);
    AddFileFolderMRU(List, Root, 5, 10); // with its trailing separator
    EXPECT_EQ(List, (TStrings{FolderEntry(Root.substr(0, Root.size() - 1)), "\\" + Maps, Maps + D() + "a.map"}));
    // A root keeps its separator.
    AddFileFolderMRU(List, D(), 5, 10);
    EXPECT_EQ(List.front(), FolderEntry(D()));
}

TEST_F(Mru, AnEleventhFileDropsTheOldestAndTheFolderIsNotRepeated) {
    for (int i = 0; i < 11; ++i) AddFileFolderMRU(List, Maps + D() + "m" + std::to_string(i) + ".map", 5, 10);
    ASSERT_EQ(List.size(), 11u);
    EXPECT_EQ(List[0], "\\" + Maps);
    EXPECT_EQ(List[1], Maps + D() + "m10.map");
    EXPECT_EQ(List[10], Maps + D() + "m1.map");
}

TEST_F(Mru, ReAddingMovesToTheTopWithoutDuplicates) {
    AddFileFolderMRU(List, Maps + D() + "First.map", 5, 10);
    AddFileFolderMRU(List, Root + "Else" + D() + "x.map", 5, 10);
    AddFileFolderMRU(List, Maps + D() + "second.map", 5, 10);
    // The first file again, its folder and name in other letter cases: both move up, in the new spelling.
    const std::string upper = Root + "MAPS";
    AddFileFolderMRU(List, upper + D() + "FIRST.MAP", 5, 10);
    EXPECT_EQ(List, (TStrings{"\\" + upper, "\\" + Root + "Else", upper + D() + "FIRST.MAP", Maps + D() + "second.map",
                              Root + "Else" + D() + "x.map"}));
}

TEST_F(Mru, CapsOnFoldersAndFiles) {
    for (int i = 0; i < 7; ++i) AddFileFolderMRU(List, Root + "F" + std::to_string(i) + D() + "a.map", 5, 10);
    TStrings folders(List.begin(), List.begin() + 5);
    EXPECT_EQ(folders.front(), "\\" + Root + "F6");
    EXPECT_EQ(folders.back(), "\\" + Root + "F2");
    EXPECT_EQ(List.size(), 5u + 7u);

    // Asking for more than 10 folders and 26 files gets 10 and 26.
    TStrings big;
    for (int i = 0; i < 30; ++i) AddFileFolderMRU(big, Root + "G" + std::to_string(i) + D() + "a.map", 99, 99);
    EXPECT_EQ(big.size(), 10u + 26u);
    EXPECT_EQ(big[10], Root + "G29" + D() + "a.map");
}

// The path helpers behind the folder entries, with the platform's own names.
TEST(MapPaths, FolderPartsAndRoots) {
    struct Case { std::string In, Path, Name, NoTrail; };
    const bool win = PathDelim() == '\\';
    const std::vector<Case> cases = win ? std::vector<Case>{
        {"C:\\Maps\\e1l1.map", "C:\\Maps\\", "e1l1.map", "C:\\Maps\\e1l1.map"},
        {"C:\\Maps\\", "C:\\Maps\\", "", "C:\\Maps"},
        {"C:\\", "C:\\", "", "C:\\"},
        {"C:/Maps/x.map", "C:/Maps/", "x.map", "C:/Maps/x.map"},
        {"x.map", "", "x.map", "x.map"},
    } : std::vector<Case>{
        {"/home/p/e1l1.map", "/home/p/", "e1l1.map", "/home/p/e1l1.map"},
        {"/home/p/", "/home/p/", "", "/home/p"},
        {"/", "/", "", "/"},
        {"a\\b.map", "", "a\\b.map", "a\\b.map"},
        {"x.map", "", "x.map", "x.map"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.In), c.Path) << c.In;
        EXPECT_EQ(ExtractFileName(c.In), c.Name) << c.In;
        EXPECT_EQ(ExcludeTrailingPathDelimiter(c.In), c.NoTrail) << c.In;
    }
    // A file at a root: its folder entry keeps the root's separator.
    TStrings list;
    const std::string atRoot = win ? "Q:\\x.map" : "/no-such-folder-here.map";
    AddFileFolderMRU(list, atRoot, 5, 10);
    EXPECT_EQ(list, (TStrings{win ? "\\Q:\\" : "\\/", atRoot}));
}

TEST(ReOpenMenu, CaptionsLabelsSeparatorAndTags) {
    struct Case { TStrings List; std::vector<std::pair<std::string, int>> Want; };
    const Case cases[] = {
        {{}, {}},
        {{"C:\\maps\\a.map", "C:\\b.map"}, {{"-", -1}, {"A C:\\maps\\a.map", 0}, {"B C:\\b.map", 1}}},
        {{"\\C:\\maps", "\\C:\\", "C:\\maps\\a.map"},
         {{"0 C:\\maps", 0}, {"1 C:\\", 1}, {"-", -1}, {"A C:\\maps\\a.map", 2}}},
        {{"\\/home/maps"}, {{"0 /home/maps", 0}}},
    };
    for (const Case& c : cases) {
        const T_ReOpenMenu menu = CreateReOpenMenu(c.List);
        std::vector<std::pair<std::string, int>> got;
        for (const auto& item : menu) got.emplace_back(item.Caption, item.Tag);
        EXPECT_EQ(got, c.Want);
    }
}

} // namespace
