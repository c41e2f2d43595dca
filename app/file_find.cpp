/*
 * Wraps the platform find backend in TFileFind, which holds at most one open handle in its private
 * TImpl. First closes any earlier enumeration before opening a new one, and Next asks the backend
 * only while a handle is open. Close, which the destructor also runs, releases the handle and
 * nulls it, so a second call does nothing. The path helpers split names at the last separator the
 * backend recognises, and MatchesMask compares names with * and ? masks without regard to ASCII
 * case.
 */
#include "app/file_find.h"

#include <cctype>

namespace rv {

struct TFileFind::TImpl {
    detail::TFindHandle* Handle = nullptr;
};

TFileFind::TFileFind() : FImpl(std::make_unique<TImpl>()) {}

TFileFind::~TFileFind() { Close(); }

bool TFileFind::First(const std::string& Pattern, int32_t Attr, T_FindRec& Rec) {
    Close();
    FImpl->Handle = detail::FindOpen(Pattern, Attr, Rec);
    return FImpl->Handle != nullptr;
}

bool TFileFind::Next(T_FindRec& Rec) { return FImpl->Handle && detail::FindNextEntry(FImpl->Handle, Rec); }

void TFileFind::Close() {
    if (FImpl->Handle) detail::FindCloseHandle(FImpl->Handle);
    FImpl->Handle = nullptr;
}

bool IsPathDelimiter(char c) { return detail::SystemIsPathDelimiter(c); }

std::string ExtractFilePath(const std::string& FileName) {
    // Scans back from the end and keeps the separator: on POSIX "/maps/a.map" gives "/maps/", and
    // a name without a separator gives "".
    for (size_t i = FileName.size(); i > 0; --i)
        if (IsPathDelimiter(FileName[i - 1])) return FileName.substr(0, i);
    return {};
}

std::string ExtractFileName(const std::string& FileName) {
    return FileName.substr(ExtractFilePath(FileName).size());
}

std::string ExcludeTrailingPathDelimiter(const std::string& Folder) {
    if (Folder.empty() || !IsPathDelimiter(Folder.back())) return Folder;
    const std::string rest = Folder.substr(0, Folder.size() - 1);
    // A root keeps its separator: "\" or "/", and a drive root "C:\".
    if (rest.empty() || (rest.size() == 2 && rest[1] == ':')) return Folder;
    return rest;
}

bool DirectoryExists(const std::string& Folder) {
    return !Folder.empty() && detail::SystemDirectoryExists(Folder);
}

bool FileIsThere(const std::string& FileName) {
    return !FileName.empty() && detail::SystemFileIsThere(FileName);
}

std::string UpperCaseAscii(std::string S) {
    for (char& c : S)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return S;
}

namespace {
bool SameCharAscii(char a, char b) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    return up(a) == up(b);
}

// Glob match of * and ? with backtracking on the last star; linear enough for file names.
bool Glob(const std::string& N, const std::string& M) {
    // starM holds the mask position of the last star and starN the name position that star has
    // reached. On a mismatch the star takes one more character and matching restarts after it. For
    // "a.map" against "*.map", 'a' fails against '.', so the star takes 'a' and ".map" then
    // matches.
    size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    while (n < N.size()) {
        if (m < M.size() && (M[m] == '?' || (M[m] != '*' && SameCharAscii(M[m], N[n])))) {
            ++n;
            ++m;
        } else if (m < M.size() && M[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < M.size() && M[m] == '*') ++m;
    return m == M.size();
}
} // namespace

bool MatchesMask(const std::string& Name, const std::string& Mask) {
    // The find functions read "*.*" as "every name", dot or not.
    if (Mask.empty() || Mask == "*.*" || Mask == "*") return true;
    return Glob(Name, Mask);
}

} // namespace rv
