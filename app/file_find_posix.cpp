// Folder enumeration on POSIX: readdir with the mask and the attribute rule applied here, since the system
// knows neither.
#include "app/file_find.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rv::detail {

struct TFindHandle {
    DIR* Dir = nullptr;
    std::string Folder; // with trailing separator, or "" for the current folder
    std::string Mask;
    int32_t Attr = 0;
};

namespace {
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL; // 1970-01-01 in 100 ns units since 1601

bool ReadEntry(TFindHandle* H, T_FindRec& Rec) {
    while (dirent* e = readdir(H->Dir)) {
        const std::string name = e->d_name;
        if (!MatchesMask(name, H->Mask)) continue;
        struct stat st {};
        // Names that fail the mask are dropped before any stat call. An empty folder stands for
        // the current one, so stat gets "./" in front of the name.
        const std::string full = (H->Folder.empty() ? std::string("./") : H->Folder) + name;
        if (stat(full.c_str(), &st) != 0) continue; // gone meanwhile, or a dangling link
        int32_t attr = 0;
        if (S_ISDIR(st.st_mode))
            attr |= faDirectory;
        else
            attr |= faArchive;
        // A leading dot marks the entry hidden, but "." and ".." stay unmarked: the size test
        // excludes the first and the comparison excludes the second.
        if (name.size() > 1 && name[0] == '.' && name != "..") attr |= faHidden;
        if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
        if (!AttrPasses(attr, H->Attr)) continue;
        Rec.Name = name;
        Rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
        // Builds the Windows file time: seconds times 10,000,000, plus nanoseconds divided by 100,
        // plus the Unix epoch's offset. For second 1 and 500 ns this gives 116444736010000005.
        Rec.Time = kUnixEpochAsFileTime + static_cast<int64_t>(st.st_mtim.tv_sec) * 10000000LL +
                   st.st_mtim.tv_nsec / 100;
        Rec.Attr = attr;
        return true;
    }
    return false;
}
} // namespace

TFindHandle* FindOpen(const std::string& Pattern, int32_t Attr, T_FindRec& Rec) {
    auto* h = new TFindHandle;
    h->Folder = ExtractFilePath(Pattern);
    h->Mask = ExtractFileName(Pattern);
    h->Attr = Attr;
    h->Dir = opendir(h->Folder.empty() ? "." : h->Folder.c_str());
    // A handle is returned only after a first matching entry has been read into Rec. A folder that
    // cannot be opened, or one with no match, is freed here and gives null.
    if (h->Dir && ReadEntry(h, Rec)) return h;
    FindCloseHandle(h);
    return nullptr;
}

bool FindNextEntry(TFindHandle* H, T_FindRec& Rec) { return ReadEntry(H, Rec); }

void FindCloseHandle(TFindHandle* H) {
    if (H->Dir) closedir(H->Dir);
    delete H;
}

bool SystemIsPathDelimiter(char c) { return c == '/'; }

bool SystemDirectoryExists(const std::string& Folder) {
    struct stat st {};
    return stat(Folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SystemFileIsThere(const std::string& FileName) {
    struct stat st {};
    return stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace rv::detail
