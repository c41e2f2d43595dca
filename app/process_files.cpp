/*
 * Walks a folder tree depth first, on its own thread or the caller's, and hands each matching
 * entry to virtual handlers, sorting each folder's entries first when asked. Search sets up a
 * progress timer and one shared sorter. ProcessDirectory then asks ProcessFolderStart about the
 * folder, lets FindDirectoryFiles list, collect, sort and Dispatch its entries, descends into
 * sub-folders sorted by name, and ends with ProcessFolderEnd. The handlers read CurrentFolder,
 * FolderDepth and CurrFileInfo, which are rewritten as the walk moves. TerminateSearch and
 * Terminate both feed AbortSearch, which every loop checks; TerminateSearch raises SearchComplete
 * itself, so Search skips it then.
 */
#include "app/process_files.h"

#include "foundation/main_loop.h"
#include "net/multi_timer.h"
#include "stream/app_files.h"

#include <algorithm>

namespace rv {

// --- TRV_QSort ------------------------------------------------------------------------------------------------

bool TRV_QSort::Sort(const TLess& Less) {
    // An abort before sorting leaves the entries in collection order and returns false, so the
    // caller dispatches none of them.
    if (FAbortTest && FAbortTest()) return false;
    // Descending swaps the arguments instead of reversing afterwards, so stable_sort still keeps
    // equal entries in collection order; directories, which FileSortLess puts first, end up last.
    if (FDirection == soDescending)
        std::stable_sort(FEntries.begin(), FEntries.end(),
                         [&](const T_SortEntry& A, const T_SortEntry& B) { return Less(B, A); });
    else
        std::stable_sort(FEntries.begin(), FEntries.end(), Less);
    return true;
}

// Collection order is the enumeration order, so descending just reverses it, with no comparison
// and no abort check.
void TRV_QSort::Natural() {
    if (FDirection == soDescending) std::reverse(FEntries.begin(), FEntries.end());
}

// --- T_ProcessFiles -------------------------------------------------------------------------------------------

namespace {
constexpr int32_t kDefaultSearchAttr = faReadOnly | faArchive;
constexpr size_t kMaxExtKey = 10;

// The key keeps the dot: for "a.b.map" rfind finds the last dot and gives ".MAP". The key is at
// most 10 characters, dot included. A name without a dot gives an empty key, which sorts before
// every other key.
std::string ExtensionKey(const std::string& Name) {
    const size_t dot = Name.rfind('.');
    if (dot == std::string::npos) return {};
    return UpperCaseAscii(Name.substr(dot, kMaxExtKey));
}

bool IsDotEntry(const std::string& Name) { return Name == "." || Name == ".."; }
} // namespace

T_ProcessFiles::T_ProcessFiles(const std::string& SearchFileName, bool SearchSubDirectories, int32_t SearchAttr,
                               T_FileOrder FileOrder, T_SortOrder SortOrder, uint32_t ProgressInterval)
    : FProgressInterval(ProgressInterval), SearchAttribute(SearchAttr == 0 ? kDefaultSearchAttr : SearchAttr),
      SearchFileSpec(SearchFileName), FOrder(FileOrder), FSortOrder(SortOrder), SubDirectories(SearchSubDirectories) {}

// Marks the run as threaded so TerminateSearch knows Terminate has a thread to stop.
void T_ProcessFiles::Execute() {
    FOnOwnThread = true;
    if (!Terminated()) Search();
}

void T_ProcessFiles::Synchronized(const std::function<void()>& Method) {
    if (IsMainThread())
        Method();
    else
        SynchronizeMethod(Method);
}

void T_ProcessFiles::Search() {
    InitSearch();
    if (FProgressInterval > 0)
        if (TRV_MultiTimer* timer = MultiTimer.load())
            ProgressTimer = timer->CreateMSTimer(FProgressInterval, [this] { ProgressEvent(); });
    // One sorter serves every folder; FindDirectoryFiles empties it before the walk descends, so
    // the recursion can pass it down.
    TRV_QSort sorter([this] { return AbortSearch(); }, FSortOrder);
    FSearchTerminated = false;
    SkipFolder = false;
    const int32_t attr = SearchAttribute == 0 ? kDefaultSearchAttr : SearchAttribute;
    try {
        ProcessDirectory(sorter, attr, ExtractFilePath(SearchFileSpec), "", ExtractFileName(SearchFileSpec));
    } catch (...) {
        // A failing walk ends quietly; whatever the handlers found so far stands.
    }
    FreeServiceTimer(ProgressTimer);
    // Skipped when TerminateSearch ran, since it already raised SearchComplete, or when the walk
    // ended on AbortSearch.
    if (!FSearchTerminated) Synchronized([this] { SearchComplete(); });
}

void T_ProcessFiles::ProcessDirectory(TRV_QSort& Sorter, int32_t Attr, const std::string& Folder,
                                      const std::string& PathDepth, const std::string& FileSpec) {
    // Set before ProcessFolderStart so the handler sees the folder it is asked about; a cleared
    // Process returns at once, with no ProcessFolderEnd.
    CurrentFolder = Folder;
    FolderDepth = PathDepth;
    FolderQueryResult = true;
    Synchronized([this] { ProcessFolderStart(FolderQueryResult); });
    if (!FolderQueryResult) return;

    FindDirectoryFiles(Sorter, Attr, FileSpec);

    if (SubDirectories && !AbortSearch()) {
        TRV_QSort dirs([this] { return AbortSearch(); }, soAscending);
        TFileFind find;
        T_FindRec rec;
        // Keeps only entries with the directory bit, leaving out . and .., whatever else the find
        // returns.
        for (bool ok = find.First(Folder + "*.*", faDirectory, rec); ok && !AbortSearch(); ok = find.Next(rec))
            if ((rec.Attr & faDirectory) && !IsDotEntry(rec.Name)) dirs.Add({rec, {}});
        find.Close();
        // Sub-folders are always visited in ascending, case-insensitive name order, whatever the
        // file order and direction.
        if (!AbortSearch() && dirs.Sort(&T_ProcessFiles::DirSortLess)) {
            for (const T_SortEntry& d : dirs.Entries()) {
                if (AbortSearch()) break;
                // Example: folder F with depth "" and sub-folder E1 recurses into F + "E1" +
                // separator, with depth "E1" + separator.
                ProcessDirectory(Sorter, Attr, Folder + d.Info.Name + PathDelim(),
                                 PathDepth + d.Info.Name + PathDelim(), FileSpec);
            }
        }
        // The walk below changed them; the end handler speaks of this folder.
        CurrentFolder = Folder;
        FolderDepth = PathDepth;
    }
    // An abort anywhere below marks the search terminated, so Search does not raise
    // SearchComplete.
    if (AbortSearch()) FSearchTerminated = true;
    Synchronized([this] { ProcessFolderEnd(); });
}

void T_ProcessFiles::FindDirectoryFiles(TRV_QSort& Sorter, int32_t Attr, const std::string& FileSpec) {
    CurrNumFiles = 0;
    bool ranToEnd = true;
    TFileFind find;
    T_FindRec rec;
    // Natural order hands each entry over as the enumeration yields it; the other orders only
    // collect entries and count them in CurrNumFiles.
    for (bool ok = find.First(CurrentFolder + FileSpec, Attr, rec); ok; ok = find.Next(rec)) {
        if (!IsDotEntry(rec.Name)) {
            if (FOrder == foNatural) {
                CurrFileInfo = rec;
                Dispatch();
            } else {
                ++CurrNumFiles;
                Sorter.Add({rec, FOrder == foByExt ? ExtensionKey(rec.Name) : std::string()});
            }
        }
        // The skip and abort tests run after every entry, dot entries included; leaving early
        // clears ranToEnd, so no collected entry is dispatched.
        if (SkipFolder) {
            SkipFolder = false;
            ranToEnd = false;
            break;
        }
        if (AbortSearch()) {
            ranToEnd = false;
            break;
        }
    }
    find.Close();

    if (FOrder != foNatural && ranToEnd) {
        bool sorted = true;
        // foNaturalSort keeps enumeration order, reversed for descending; the other orders sort
        // with FileSortLess.
        if (FOrder == foNaturalSort)
            Sorter.Natural();
        else
            sorted = Sorter.Sort([this](const T_SortEntry& A, const T_SortEntry& B) { return FileSortLess(A, B); });
        if (sorted) {
            for (const T_SortEntry& e : Sorter.Entries()) {
                CurrFileInfo = e.Info;
                Dispatch();
                if (SkipFolder) {
                    SkipFolder = false;
                    break;
                }
                if (AbortSearch()) break;
            }
        }
    }
    // Emptied on every path, so the next folder starts with no entries from this one.
    Sorter.Reset();
}

void T_ProcessFiles::Dispatch() {
    // The directory bit wins over the volume-ID bit; entries with neither go to ProcessFile.
    if (CurrFileInfo.Attr & faDirectory)
        ProcessFolder();
    else if (CurrFileInfo.Attr & faVolumeID)
        ProcessVolumeID();
    else
        ProcessFile();
}

bool T_ProcessFiles::FileSortLess(const T_SortEntry& A, const T_SortEntry& B) const {
    const bool dirA = (A.Info.Attr & faDirectory) != 0, dirB = (B.Info.Attr & faDirectory) != 0;
    // Directories come before files: with A a folder and B a file this returns true, and the order
    // rule below applies only within each group.
    if (dirA != dirB) return dirA;
    switch (FOrder) {
    case foByName: return UpperCaseAscii(A.Info.Name) < UpperCaseAscii(B.Info.Name);
    case foByExt: return A.ExtKey < B.ExtKey;
    case foByDate: return A.Info.Time < B.Info.Time;
    case foBySize: return A.Info.Size < B.Info.Size;
    // Any other order compares equal, which leaves collection order.
    default: return false;
    }
}

bool T_ProcessFiles::DirSortLess(const T_SortEntry& A, const T_SortEntry& B) {
    return UpperCaseAscii(A.Info.Name) < UpperCaseAscii(B.Info.Name);
}

void T_ProcessFiles::SearchComplete() {
    if (OnSearchFinished) OnSearchFinished(this);
}

void T_ProcessFiles::ProcessFile() {
    if (OnProcessFile) OnProcessFile(this, CurrentFolder + CurrFileInfo.Name);
}

void T_ProcessFiles::TerminateSearch() {
    // Because of exchange, only the first call goes on; later calls, and the end check in Search,
    // see true.
    if (FSearchTerminated.exchange(true)) return;
    Synchronized([this] { SearchComplete(); });
    FStopAsked = true;
    // A search run by Search() on the caller's thread never started its own thread; asking that thread to
    // terminate would start it just to end it.
    if (FOnOwnThread) Terminate(false);
}

// --- T_FindMapFile --------------------------------------------------------------------------------------------

void T_FindMapFile::ProcessFile() {
    // Names compare in upper case, so any letter case matches; a size of 0 accepts any size.
    if (UpperCaseAscii(CurrFileInfo.Name) != UpperCaseAscii(SearchMapFileName)) return;
    if (SearchMapFileSize != 0 && CurrFileInfo.Size != SearchMapFileSize) return;
    FoundMapFileName = CurrentFolder + CurrFileInfo.Name;
    // The first match stops the walk, so FoundMapFileName holds the first match in walk order.
    TerminateSearch();
}

} // namespace rv
