/*
 * Drives T_ProcessFiles searches over small temporary folder trees and checks what they report.
 * Most tests use TRecorder, a subclass that logs each handler call as a string, and compare that
 * log with the expected walk order. TRecorder's fields steer the walk: they can skip a folder's
 * remaining files, refuse a folder, or stop the search at a named file. The tests cover the file
 * orders, the mask, folder entries, skipping, refusal, termination, running on the search's own
 * thread, the progress timer, and the map finder T_FindMapFile.
 */
#include "app/process_files.h"

#include "foundation/main_loop.h"
#include "net/multi_timer.h"
#include "stream/app_files.h"
#include "tests/test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace rv;
using testing_support::MakeTempDir;
using testing_support::PumpUntil;
using testing_support::WriteFile;

namespace {

// Gives the platform's separator as a one-character string, so the same expected paths hold on
// either platform.
std::string D() { return std::string(1, PathDelim()); }

// Records every handler call as "<kind> <folder depth><name>" and lets a test steer the walk.
class TRecorder : public T_ProcessFiles {
public:
    std::mutex Lock; // guards Calls: ProcessFile runs on the search thread when threaded
    // Each entry is the kind, a space, FolderDepth and, for files and folders, the name.
    // FolderDepth is relative to the start folder and ends in a separator, so the start folder's
    // own entries read "start " and "end " with an empty depth.
    std::vector<std::string> Calls;
    std::string SkipAfter;       // sets SkipFolder after this file name ("*": after any)
    std::string DenyFolder = "<none>"; // FolderDepth answered with false in ProcessFolderStart
    std::string TerminateAt;     // TerminateSearch at this file name
    // Counts SearchComplete calls. Tests expect exactly 1, even after a second TerminateSearch.
    std::atomic<int> Completed{0};
    std::atomic<bool> HandlersOnMainThread{true}; // folder start / end and completion
    // Set once any ProcessFile runs on the main thread. The threaded test expects it to stay
    // false.
    std::atomic<bool> FileOnMainThread{false};

protected:
    // Lets rv::TRV_Thread reach the protected constructor and handlers.
    friend class rv::TRV_Thread;
    using T_ProcessFiles::T_ProcessFiles;

    // The lock matters when the search runs threaded: ProcessFile then notes from the search
    // thread while the folder handlers note from the main thread.
    void Note(const std::string& s) {
        std::lock_guard<std::mutex> g(Lock);
        Calls.push_back(s);
    }
    // The call is logged before SkipFolder or TerminateSearch is set, so the file that triggers
    // either one still appears in Calls. With SkipAfter "*", only the first file of each folder is
    // logged.
    void ProcessFile() override {
        if (IsMainThread()) FileOnMainThread = true;
        Note("file " + FolderDepth + CurrFileInfo.Name);
        if (SkipAfter == "*" || CurrFileInfo.Name == SkipAfter) SkipFolder = true;
        if (CurrFileInfo.Name == TerminateAt) TerminateSearch();
    }
    void ProcessFolder() override { Note("dir " + FolderDepth + CurrFileInfo.Name); }
    // Refusing a folder by setting Process to false still leaves its "start" entry in the log. The
    // tests show that no files, no "end" entry and none of its sub-folders follow.
    void ProcessFolderStart(bool& Process) override {
        if (!IsMainThread()) HandlersOnMainThread = false;
        Note("start " + FolderDepth);
        if (FolderDepth == DenyFolder) Process = false;
    }
    void ProcessFolderEnd() override {
        if (!IsMainThread()) HandlersOnMainThread = false;
        Note("end " + FolderDepth);
    }
    // Calls the base so that whatever it does on completion still happens after the count.
    void SearchComplete() override {
        if (!IsMainThread()) HandlersOnMainThread = false;
        ++Completed;
        T_ProcessFiles::SearchComplete();
    }
};

// Root: B.map, a.txt, c.MAP; sub-folders Beta (y.map) and alpha (z.map, and deep with x.map): the letter cases
// differ so that a case-sensitive order would show.
class Walk : public ::testing::Test {
protected:
    void SetUp() override {
        Root = MakeTempDir();
        WriteFile(Root + "B.map", "bb");
        WriteFile(Root + "a.txt", "a");
        WriteFile(Root + "c.MAP", "ccc");
        std::filesystem::create_directories(Root + "Beta");
        std::filesystem::create_directories(Root + "alpha" + D() + "deep");
        WriteFile(Root + "Beta" + D() + "y.map", "y");
        WriteFile(Root + "alpha" + D() + "z.map", "z");
        WriteFile(Root + "alpha" + D() + "deep" + D() + "x.map", "x");
    }
    // Builds a search over Root with the given mask. The last argument, 0u, is the one the
    // progress-timer test sets to 10u.
    TRV_ThreadPtr<TRecorder> Make(const std::string& Mask, T_FileOrder Order = foByName,
                                  T_SortOrder Dir = soAscending, bool Subs = true, int32_t Attr = 0) {
        return MakeSearch<TRecorder>(Root + Mask, Subs, Attr, Order, Dir, 0u);
    }
    std::string Root;
};

// A folder's files come first, in name order ignoring case (a.txt, B.map, c.MAP). Then each
// sub-folder is walked depth-first in the same order (alpha before Beta), and its start and end
// entries wrap everything beneath it.
TEST_F(Walk, FilesByNameThenSubFoldersDepthFirstInNameOrder) {
    auto s = Make("*.*");
    s->Search();
    const std::string a = "alpha" + D(), deep = a + "deep" + D(), beta = "Beta" + D();
    EXPECT_EQ(s->Calls, (std::vector<std::string>{
                            "start ", "file a.txt", "file B.map", "file c.MAP",        //
                            "start " + a, "file " + a + "z.map",                       //
                            "start " + deep, "file " + deep + "x.map", "end " + deep,  //
                            "end " + a,                                                //
                            "start " + beta, "file " + beta + "y.map", "end " + beta,  //
                            "end "}));
    EXPECT_EQ(s->Completed, 1);
    EXPECT_FALSE(s->SearchWasTerminated());
}

// "*.map" also matches c.MAP but not a.txt. With Subs false the start folder still gets its start
// and end entries, and no sub-folder is entered.
TEST_F(Walk, MaskIgnoresCaseAndSubFoldersAreOptional) {
    auto s = Make("*.map", foByName, soAscending, false);
    s->Search();
    EXPECT_EQ(s->Calls, (std::vector<std::string>{"start ", "file B.map", "file c.MAP", "end "}));
}

// Uses the plain engine with no handler overrides. OnProcessFile receives full paths in walk
// order, and OnSearchFinished is raised exactly once.
TEST_F(Walk, TheEngineRaisesItsEventsWithFullNames) {
    auto s = MakeSearch<T_ProcessFiles>(Root + "*.map", true, 0, foByName, soAscending, 0u);
    std::vector<std::string> names;
    int finished = 0;
    s->OnProcessFile = [&](T_ProcessFiles*, const std::string& n) { names.push_back(n); };
    s->OnSearchFinished = [&](T_ProcessFiles*) { ++finished; };
    s->Search();
    const std::string a = Root + "alpha" + D();
    EXPECT_EQ(names, (std::vector<std::string>{Root + "B.map", Root + "c.MAP", a + "z.map", a + "deep" + D() + "x.map",
                                               Root + "Beta" + D() + "y.map"}));
    EXPECT_EQ(finished, 1);
}

// The file orders, on a folder whose files differ in name, extension, size and date.
TEST(ProcessFilesOrder, EachOrderAndDirection) {
    const std::string root = MakeTempDir();
    struct F { const char* Name; size_t Size; int AgeHours; };
    // The names, extensions, sizes and ages all order differently, so each case's expected order
    // can come from only one key. For example, by size ascending gives 10, 20, 30, 40 bytes
    // (delta, Charlie, alpha, bravo). By date ascending puts the oldest first: alpha at 4 h down
    // to delta at 1 h.
    const F files[] = {{"delta.Zip", 10, 1}, {"alpha.map", 30, 4}, {"Charlie.AAA", 20, 2}, {"bravo.txt", 40, 3}};
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const F& f : files) {
        WriteFile(root + f.Name, std::string(f.Size, 'x'));
        std::filesystem::last_write_time(root + f.Name, now - std::chrono::hours(f.AgeHours));
    }
    struct Case { T_FileOrder Order; T_SortOrder Dir; std::vector<std::string> Want; };
    const Case cases[] = {
        {foByName, soAscending, {"alpha.map", "bravo.txt", "Charlie.AAA", "delta.Zip"}},
        {foByName, soDescending, {"delta.Zip", "Charlie.AAA", "bravo.txt", "alpha.map"}},
        {foByExt, soAscending, {"Charlie.AAA", "alpha.map", "bravo.txt", "delta.Zip"}},
        {foBySize, soAscending, {"delta.Zip", "Charlie.AAA", "alpha.map", "bravo.txt"}},
        {foBySize, soDescending, {"bravo.txt", "alpha.map", "Charlie.AAA", "delta.Zip"}},
        {foByDate, soAscending, {"alpha.map", "bravo.txt", "Charlie.AAA", "delta.Zip"}},
    };
    for (const Case& c : cases) {
        // With no sub-folders, each log is "start ", four file entries and "end ". By extension,
        // AAA, map, txt, Zip shows the comparison ignores case.
        auto s = MakeSearch<TRecorder>(root + "*.*", false, 0, c.Order, c.Dir, 0u);
        s->Search();
        std::vector<std::string> want{"start "};
        for (const auto& n : c.Want) want.push_back("file " + n);
        want.push_back("end ");
        EXPECT_EQ(s->Calls, want) << "order " << int(c.Order) << " direction " << int(c.Dir);
    }

    // Natural sort keeps the system's order, and reverses it when descending.
    auto natural = MakeSearch<TRecorder>(root + "*.*", false, 0, foNatural, soAscending, 0u);
    natural->Search();
    auto sortedNatural = MakeSearch<TRecorder>(root + "*.*", false, 0, foNaturalSort, soAscending, 0u);
    sortedNatural->Search();
    auto reversed = MakeSearch<TRecorder>(root + "*.*", false, 0, foNaturalSort, soDescending, 0u);
    reversed->Search();
    // Six entries: start, four files, end.
    EXPECT_EQ(natural->Calls.size(), 6u);
    EXPECT_EQ(sortedNatural->Calls, natural->Calls);
    // Drops the first and last entries so that only the file entries are reversed and compared.
    std::vector<std::string> back(natural->Calls.begin() + 1, natural->Calls.end() - 1);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(std::vector<std::string>(reversed->Calls.begin() + 1, reversed->Calls.end() - 1), back);
}

// Adding faDirectory to the attributes brings alpha and Beta into the file pass as "dir" entries.
// They come before the files, in name order, and with Subs false they are not entered.
TEST_F(Walk, FoldersInTheFilePassGoFirstAndToProcessFolder) {
    auto s = Make("*.*", foByName, soAscending, false, faReadOnly | faArchive | faDirectory);
    s->Search();
    EXPECT_EQ(s->Calls, (std::vector<std::string>{"start ", "dir alpha", "dir Beta", "file a.txt", "file B.map",
                                                  "file c.MAP", "end "}));
}

// Three orders are tried, so skipping depends on the walk and not on how the files were sorted.
TEST_F(Walk, SkipFolderEndsOnlyTheFilesOfThatFolder) {
    // Skipping after the first file of every folder leaves one file per folder, sub-folders still walked.
    for (T_FileOrder order : {foNatural, foByName, foBySize}) {
        auto s = Make("*.*", order);
        s->SkipAfter = "*";
        s->Search();
        std::vector<std::string> files;
        for (const auto& c : s->Calls)
            if (c.rfind("file ", 0) == 0) files.push_back(ExtractFilePath(c.substr(5)));
        EXPECT_EQ(files, (std::vector<std::string>{"", "alpha" + D(), "alpha" + D() + "deep" + D(), "Beta" + D()}))
            << "order " << int(order);
        EXPECT_EQ(s->Completed, 1);
    }
    auto s = Make("*.*", foByName);
    // Skipping after B.map drops c.MAP. The next entry is alpha's start, because the start
    // folder's end comes only after its sub-folders.
    s->SkipAfter = "B.map";
    s->Search();
    EXPECT_EQ(std::vector<std::string>(s->Calls.begin(), s->Calls.begin() + 4),
              (std::vector<std::string>{"start ", "file a.txt", "file B.map", "start alpha" + D()}));
}

// Refusing alpha also leaves out deep beneath it, and alpha gets no end entry. Beta is still
// walked and the start folder still ends.
TEST_F(Walk, AFolderRefusedAtItsStartIsLeftOutWithItsSubFolders) {
    auto s = Make("*.map");
    s->DenyFolder = "alpha" + D();
    s->Search();
    const std::string beta = "Beta" + D();
    EXPECT_EQ(s->Calls, (std::vector<std::string>{"start ", "file B.map", "file c.MAP", "start alpha" + D(),
                                                  "start " + beta, "file " + beta + "y.map", "end " + beta,
                                                  "end "}));
}

// Stopping at z.map still logs the ends of alpha and of the start folder, but deep and Beta are
// never started.
TEST_F(Walk, TerminateSearchCompletesOnceAndStopsTheWalk) {
    auto s = Make("*.map");
    s->TerminateAt = "z.map";
    s->Search();
    const std::string a = "alpha" + D();
    EXPECT_EQ(s->Calls, (std::vector<std::string>{"start ", "file B.map", "file c.MAP", "start " + a,
                                                  "file " + a + "z.map", "end " + a, "end "}));
    EXPECT_TRUE(s->SearchWasTerminated());
    EXPECT_EQ(s->Completed, 1);
    // A second TerminateSearch on a finished search does not complete again.
    s->TerminateSearch();
    EXPECT_EQ(s->Completed, 1);
    // Run on the caller's thread, the search never starts a thread of its own, not even to end it.
    EXPECT_FALSE(PumpUntil([&] { return s->ThreadFinished(); }, 200));
}

// The start folder does not exist. The walk still reports its start and end and completes once.
TEST(ProcessFilesStart, MissingStartFolderFindsNothingQuietly) {
    auto s = MakeSearch<TRecorder>(MakeTempDir() + "gone" + std::string(1, PathDelim()) + "*.*", true, 0, foByName,
                                   soAscending, 0u);
    s->Search();
    EXPECT_EQ(s->Calls, (std::vector<std::string>{"start ", "end "}));
    EXPECT_EQ(s->Completed, 1);
}

// Resume runs the search on its own thread. PumpUntil pumps the main loop so the handlers that run
// on the main thread get their turn, while ProcessFile stays on the search thread.
TEST_F(Walk, OnItsOwnThreadFolderHandlersAndCompletionRunOnTheMainThread) {
    auto s = Make("*.map");
    s->Resume();
    ASSERT_TRUE(PumpUntil([&] { return s->ThreadFinished(); }, 10000));
    EXPECT_TRUE(s->HandlersOnMainThread);
    EXPECT_FALSE(s->FileOnMainThread);
    EXPECT_EQ(s->Completed, 1);
    // The same walk as on the calling thread.
    auto same = Make("*.map");
    same->Search();
    std::lock_guard<std::mutex> g(s->Lock);
    EXPECT_EQ(s->Calls, same->Calls);
    // 13 entries for "*.map": the start folder's start, B.map and c.MAP; alpha's start, z.map;
    // deep's start, x.map and end; alpha's end; Beta's start, y.map and end; and the start
    // folder's end.
    EXPECT_EQ(s->Calls.size(), 13u);
}

// Stopping at c.MAP on the search thread still logs the start folder's end on the main thread, and
// no sub-folder is started.
TEST_F(Walk, TerminatedOnItsOwnThreadCompletesOnceOnTheMainThread) {
    auto s = Make("*.map");
    s->TerminateAt = "c.MAP";
    s->Resume();
    ASSERT_TRUE(PumpUntil([&] { return s->ThreadFinished(); }, 10000));
    EXPECT_TRUE(s->HandlersOnMainThread);
    EXPECT_EQ(s->Completed, 1);
    EXPECT_TRUE(s->SearchWasTerminated());
    std::lock_guard<std::mutex> g(s->Lock);
    EXPECT_EQ(s->Calls, (std::vector<std::string>{"start ", "file B.map", "file c.MAP", "end "}));
}

// A search that waits in its file handler until the progress timer has ticked twice on the main thread.
class TSlowSearch : public T_ProcessFiles {
public:
    // Raised by ProgressEvent. ProcessFile waits for it to reach 2.
    std::atomic<int> Ticks{0};
    std::atomic<bool> TickOffMainThread{false};

protected:
    friend class rv::TRV_Thread;
    using T_ProcessFiles::T_ProcessFiles;
    void ProgressEvent() override {
        if (!IsMainThread()) TickOffMainThread = true;
        ++Ticks;
    }
    // Holds the search thread until the timer has ticked twice, so the search is still running
    // while ticks arrive. The 10 s deadline ends the wait if no tick ever comes.
    void ProcessFile() override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Ticks < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

// The multi-timer is started before the search and finished at the end. A single-file search with
// 10u as the last argument is enough to make ProgressEvent run on the main thread.
TEST_F(Walk, TheProgressTimerTicksOnTheMainThreadWhileTheSearchRuns) {
    StartMultiTimer();
    auto s = MakeSearch<TSlowSearch>(Root + "c.MAP", false, 0, foByName, soAscending, 10u);
    s->Resume();
    ASSERT_TRUE(PumpUntil([&] { return s->ThreadFinished(); }, 15000));
    EXPECT_GE(s->Ticks, 2);
    EXPECT_FALSE(s->TickOffMainThread);
    // The timer went with the search.
    const int ticks = s->Ticks;
    // Pumping for 50 ms after the search ends adds no tick, and no running timer is left behind.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(s->Ticks, ticks);
    EXPECT_FALSE(MultiTimer.load()->RunningTimersFound(false));
    FinishMultiTimer();
}

// The map finder: the first match in walk order, by name in any case, and by size when one is given.
TEST(FindMapFile, FirstMatchInWalkOrder) {
    // MAP1.MAP is 5 bytes under B and 3 bytes under A. Other.map in the start folder and other.MAP
    // under B are both 4 bytes.
    const std::string root = MakeTempDir();
    const std::string a = root + "A" + D(), b = root + "B" + D();
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    WriteFile(b + "MAP1.MAP", "12345");
    WriteFile(a + "MAP1.MAP", "123");
    WriteFile(root + "Other.map", "1234");
    WriteFile(b + "other.MAP", "1234");

    struct Case { std::string Name; int64_t Size; std::string Want; };
    const Case cases[] = {
        {"MAP1.MAP", 0, a + "MAP1.MAP"},      // A before B
        {"map1.map", 0, a + "MAP1.MAP"},      // any case
        {"MAP1.MAP", 5, b + "MAP1.MAP"},      // a size that differs skips A's file and goes on
        {"MAP1.MAP", 7, ""},                  // no file of that size
        {"OTHER.MAP", 0, root + "Other.map"}, // the start folder's file before the sub-folders'
        {"nothing.map", 0, ""},
    };
    for (const Case& c : cases) {
        // A size of 0 matches any size, as the first two cases show. A match terminates the
        // search, so SearchWasTerminated is true exactly when something was found.
        auto f = MakeSearch<T_FindMapFile>(root + "*.*", true, 0, foByName, soAscending, 0u);
        f->SearchMapFileName = c.Name;
        f->SearchMapFileSize = c.Size;
        f->Search();
        EXPECT_EQ(f->FoundMapFileName, c.Want) << c.Name << " size " << c.Size;
        EXPECT_EQ(f->SearchWasTerminated(), !c.Want.empty());
    }
}

} // namespace
