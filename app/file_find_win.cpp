// Folder enumeration on Windows: FindFirstFileA / FindNextFileA, with the attribute rule applied to each entry
// as the find functions of the program's library always did.
#include "app/file_find.h"

#include <windows.h>

namespace rv::detail {

struct TFindHandle {
    HANDLE Find = INVALID_HANDLE_VALUE;
    int32_t Attr = 0;
};

namespace {
void FillRec(const WIN32_FIND_DATAA& d, T_FindRec& Rec) {
    Rec.Name = d.cFileName;
    Rec.Size = (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    Rec.Time = (static_cast<int64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
    Rec.Attr = static_cast<int32_t>(d.dwFileAttributes & faAnyFile);
}

// From the entry in d onwards, the first that passes the mask.
bool Matching(TFindHandle* H, WIN32_FIND_DATAA& d, T_FindRec& Rec) {
    for (;;) {
        if (AttrPasses(static_cast<int32_t>(d.dwFileAttributes & faAnyFile), H->Attr)) {
            FillRec(d, Rec);
            return true;
        }
        if (!FindNextFileA(H->Find, &d)) return false;
    }
}
} // namespace

TFindHandle* FindOpen(const std::string& Pattern, int32_t Attr, T_FindRec& Rec) {
    WIN32_FIND_DATAA d{};
    HANDLE f = FindFirstFileA(Pattern.c_str(), &d);
    if (f == INVALID_HANDLE_VALUE) return nullptr;
    auto* h = new TFindHandle{f, Attr};
    if (Matching(h, d, Rec)) return h;
    FindCloseHandle(h);
    return nullptr;
}

bool FindNextEntry(TFindHandle* H, T_FindRec& Rec) {
    WIN32_FIND_DATAA d{};
    if (!FindNextFileA(H->Find, &d)) return false;
    return Matching(H, d, Rec);
}

void FindCloseHandle(TFindHandle* H) {
    if (H->Find != INVALID_HANDLE_VALUE) FindClose(H->Find);
    delete H;
}

bool SystemIsPathDelimiter(char c) { return c == '\\' || c == '/'; }

bool SystemDirectoryExists(const std::string& Folder) {
    const DWORD a = GetFileAttributesA(Folder.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool SystemFileIsThere(const std::string& FileName) {
    const DWORD a = GetFileAttributesA(FileName.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace rv::detail
