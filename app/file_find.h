#pragma once
// Folder enumeration with the Windows find rules, and the file-name helpers the map search needs.
//
// A pattern is a folder path followed by a mask ("C:\Maps\*.*"). Masks use * and ? and match names without
// regard to ASCII case, as the game's platform does; "*.*" matches every name, also one without a dot.
// The attribute mask works as the Windows find functions take it: entries with none of the hidden, system,
// volume-label and directory attributes are always returned; one that has any of them only when the mask asks
// for it. On POSIX a name starting with '.' counts as hidden and a file without owner write permission as
// read-only; every regular file carries the archive attribute.
//
// Any thread; one TFileFind object is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

namespace rv {

constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faSysFile = 0x04;
constexpr int32_t faVolumeID = 0x08;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;
constexpr int32_t faAnyFile = 0x3F;

// One entry as the platform reports it.
struct T_FindRec {
    std::string Name;  // without folder
    int64_t Size = 0;  // bytes; 0 for folders
    int64_t Time = 0;  // last write, in 100 ns units since 1601-01-01 UTC (the Windows file time)
    int32_t Attr = 0;  // fa* bits
};

class TFileFind {
public:
    TFileFind();
    ~TFileFind();
    TFileFind(const TFileFind&) = delete;
    TFileFind& operator=(const TFileFind&) = delete;

    // Starts an enumeration of Pattern with the attribute mask Attr; false (and nothing found) when the folder
    // is missing or unreadable or nothing matches. "." and ".." are returned as the platform gives them.
    bool First(const std::string& Pattern, int32_t Attr, T_FindRec& Rec);
    // The next entry, or false at the end.
    bool Next(T_FindRec& Rec);
    // Ends the enumeration early (also done by the destructor and by a new First).
    void Close();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// True for every character that separates folders (Windows also takes the slash).
bool IsPathDelimiter(char c);
// The folder part of a file name, with its trailing separator ("" when there is none).
std::string ExtractFilePath(const std::string& FileName);
// The name after the last separator.
std::string ExtractFileName(const std::string& FileName);
// A folder without its trailing separator, except a root ("C:\", "\", "/"), which keeps it.
std::string ExcludeTrailingPathDelimiter(const std::string& Folder);
bool DirectoryExists(const std::string& Folder);
// True for an existing file that is not a folder.
bool FileIsThere(const std::string& FileName);
// Whether Name matches Mask (see above).
bool MatchesMask(const std::string& Name, const std::string& Mask);
// ASCII upper case, as the search's name comparisons use.
std::string UpperCaseAscii(std::string S);

namespace detail {
// Backend (file_find_win.cpp / file_find_posix.cpp).
struct TFindHandle;
TFindHandle* FindOpen(const std::string& Pattern, int32_t Attr, T_FindRec& Rec);
bool FindNextEntry(TFindHandle* H, T_FindRec& Rec);
void FindCloseHandle(TFindHandle* H);
bool SystemIsPathDelimiter(char c);
bool SystemDirectoryExists(const std::string& Folder);
bool SystemFileIsThere(const std::string& FileName);
// Whether an entry with these attributes passes the mask (the Windows exclusion rule).
inline bool AttrPasses(int32_t EntryAttr, int32_t Mask) {
    const int32_t exclude = ~Mask & (faHidden | faSysFile | faVolumeID | faDirectory);
    return (EntryAttr & exclude) == 0;
}
} // namespace detail

} // namespace rv
