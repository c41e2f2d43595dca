#pragma once
// T_ProcessFiles: walks a folder (and, when asked, its sub-folders depth first) and hands every entry that matches
// a mask to overridable handlers, in the folder's natural order or sorted by name, extension, date or size.
// T_FindMapFile: the search for a map file by name and, optionally, size; the first match in walk order wins.
//
// A search object is made suspended (MakeSearch) and used once: either Search() on the calling thread, or
// Resume() to run it on its own thread. On its own thread, ProcessFolderStart, ProcessFolderEnd and SearchComplete
// run on the main thread (the search thread waits), while ProcessFile, ProcessFolder and ProcessVolumeID run on the
// search thread. Errors inside the walk end it silently; what was found so far stands.

#include "app/file_find.h"
#include "foundation/thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rv {

enum T_FileOrder : uint8_t { foNatural = 0, foNaturalSort = 1, foByName = 2, foByExt = 3, foByDate = 4, foBySize = 5 };
enum T_SortOrder : uint8_t { soAscending = 0, soDescending = 1 };

class T_ProcessFiles;
using T_ProcessFileEvent = std::function<void(T_ProcessFiles* Sender, const std::string& FullFileName)>;
using T_SearchFinishedEvent = std::function<void(T_ProcessFiles* Sender)>;

// One collected entry of a folder while it is sorted.
struct T_SortEntry {
    T_FindRec Info;
    std::string ExtKey; // foByExt: the upper-case extension, at most 10 characters
};

// The sorter: collects entries, then orders them with a less-than test, in either direction. The abort test is
// asked before sorting; an aborted sort leaves the entries as collected.
class TRV_QSort {
public:
    using TLess = std::function<bool(const T_SortEntry& A, const T_SortEntry& B)>;
    TRV_QSort(std::function<bool()> AbortTest, T_SortOrder Direction)
        : FAbortTest(std::move(AbortTest)), FDirection(Direction) {}
    void Add(T_SortEntry Entry) { FEntries.push_back(std::move(Entry)); }
    // Orders the entries; equal ones keep their collection order. False when aborted.
    bool Sort(const TLess& Less);
    // Enumeration order, reversed for soDescending.
    void Natural();
    std::vector<T_SortEntry>& Entries() { return FEntries; }
    void Reset() { FEntries.clear(); }

private:
    std::function<bool()> FAbortTest;
    T_SortOrder FDirection;
    std::vector<T_SortEntry> FEntries;
};

class T_ProcessFiles : public TRV_Thread {
public:
    // Runs the whole search on the calling thread.
    void Search();
    // Ends the search from inside a handler: runs SearchComplete once and asks the thread to terminate, which
    // stops every loop of the walk at its next check. A second call does nothing. The search's own thread, or
    // the thread that runs Search.
    virtual void TerminateSearch();
    // True once the search has been told to stop: by TerminateSearch, or the thread by Terminate. Any thread.
    bool AbortSearch() const { return FStopAsked.load() || Terminated(); }

    // The comparison rules of the file pass (before the sort direction is applied) and of the folder pass.
    bool FileSortLess(const T_SortEntry& A, const T_SortEntry& B) const;
    static bool DirSortLess(const T_SortEntry& A, const T_SortEntry& B);

    // The full name of the entry being processed.
    std::string CurrentFileName() const { return CurrentFolder + CurrFileInfo.Name; }
    bool SearchWasTerminated() const { return FSearchTerminated.load(); }

    // Set before the search starts.
    T_ProcessFileEvent OnProcessFile;
    T_SearchFinishedEvent OnSearchFinished;

protected:
    friend class TRV_Thread;
    // SearchFileName: start folder and mask. SearchAttr 0 means read-only plus archive (0x21).
    T_ProcessFiles(const std::string& SearchFileName, bool SearchSubDirectories, int32_t SearchAttr,
                   T_FileOrder FileOrder, T_SortOrder SortOrder, uint32_t ProgressInterval);

    void Execute() override;

    virtual void InitSearch() {}
    // Raises OnSearchFinished.
    virtual void SearchComplete();
    // Raises OnProcessFile with the entry's full name.
    virtual void ProcessFile();
    virtual void ProcessFolder() {}
    virtual void ProcessVolumeID() {}
    // Clearing Process skips the folder, its files and its sub-folders (and its ProcessFolderEnd).
    virtual void ProcessFolderStart(bool& Process) { (void)Process; }
    virtual void ProcessFolderEnd() {}
    // Called by the progress timer on the main thread while the search runs.
    virtual void ProgressEvent() {}

    uint32_t FProgressInterval;
    int32_t SearchAttribute;
    std::string SearchFileSpec;
    uint64_t ProgressTimer = 0;
    T_FileOrder FOrder;
    T_SortOrder FSortOrder;
    bool SubDirectories;
    // Set by a handler to stop the file pass of the current folder; cleared when honoured.
    bool SkipFolder = false;
    std::atomic<bool> FSearchTerminated{false};
    bool FolderQueryResult = true;
    std::string CurrentFolder; // with trailing separator
    std::string FolderDepth;   // relative to the start folder: "" or names each followed by a separator
    T_FindRec CurrFileInfo;
    int32_t CurrNumFiles = 0;

private:
    std::atomic<bool> FStopAsked{false};  // TerminateSearch ran
    std::atomic<bool> FOnOwnThread{false}; // the search runs in Execute
    void ProcessDirectory(TRV_QSort& Sorter, int32_t Attr, const std::string& Folder, const std::string& PathDepth,
                          const std::string& FileSpec);
    void FindDirectoryFiles(TRV_QSort& Sorter, int32_t Attr, const std::string& FileSpec);
    void Dispatch();
    // Runs Method on the main thread: directly when already there, else through the synchroniser.
    void Synchronized(const std::function<void()>& Method);
};

class T_FindMapFile : public T_ProcessFiles {
public:
    int64_t SearchMapFileSize = 0; // 0: any size
    std::string SearchMapFileName; // without folder
    std::string FoundMapFileName;  // full path of the match; empty until found

protected:
    friend class TRV_Thread;
    using T_ProcessFiles::T_ProcessFiles;
    void ProcessFile() override;
};

// A search object of class T, created suspended and freed (thread stopped first) when the pointer goes.
template <class T, class... Args>
TRV_ThreadPtr<T> MakeSearch(Args&&... args) {
    return TRV_ThreadPtr<T>(TRV_Thread::Create<T>(toCreateSuspended, std::forward<Args>(args)...));
}

} // namespace rv
