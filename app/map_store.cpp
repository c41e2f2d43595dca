/*
 * Checks map names a peer supplies and stores received map bytes under an unused name in the
 * shared map folder. IsPlainMapFileName gates both serving and storing. StoreReceivedMap writes a
 * uniquely named ".part" file, stamps its date, then renames it without replacing to the plain
 * name or the first free numbered one, removing the temporary file whenever it fails.
 */
#include "app/map_store.h"

#include "app/file_find.h"
#include "foundation/errors.h"
#include "foundation/file_times.h"
#include "foundation/streams.h"
#include "stream/app_files.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace rv {

namespace {

// Enough for "_999" beyond any sensible folder; a thousand copies of one name is already a fault somewhere.
constexpr int C_MaxNumberedNames = 9999;
// IsPlainMapFileName refuses longer names.
constexpr size_t C_MaxMapNameLength = 200;

// For example, "con.map" and "Con .map" both give base "CON"; "COM1.MAP" matches, but "COMX.MAP"
// does not.
bool IsDeviceName(const std::string& Name) {
    // The part before the first dot, without trailing spaces, is what Windows takes as a device.
    std::string base = UpperCaseAscii(Name.substr(0, Name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : devices)
        if (base == d) return true;
    // A fourth byte of 0x80 or above also counts, like a digit.
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
        ((base[3] >= '0' && base[3] <= '9') || static_cast<uint8_t>(base[3]) >= 0x80))
        return true;
    return false;
}

std::string ErrorOf(const char* What, const std::string& File) { return std::string(What) + ": " + File; }

} // namespace

bool IsPlainMapFileName(const std::string& Name) {
    // Four characters or fewer cannot hold a name before ".map", so ".map" alone is refused.
    if (Name.size() <= 4 || Name.size() > C_MaxMapNameLength) return false;
    for (char c : Name) {
        const auto u = static_cast<uint8_t>(c);
        if (u < 0x20 || u == 0x7F || std::strchr("<>:\"/\\|?*", c)) return false;
    }
    if (Name.front() == ' ' || Name.front() == '.') return false; // no "..", no hidden or trimmed names
    if (UpperCaseAscii(Name.substr(Name.size() - 4)) != ".MAP") return false;
    return !IsDeviceName(Name);
}

// Splits at the last dot; a name without a dot gets the suffix at its end, as in "E1L1", 2 ->
// "E1L1_002". Counters past 999 give more digits, as in "_1000".
std::string NumberedFileName(const std::string& Name, int Counter) {
    const size_t dot = Name.rfind('.');
    const std::string base = dot == std::string::npos ? Name : Name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : Name.substr(dot);
    char digits[16];
    std::snprintf(digits, sizeof digits, "_%03d", Counter);
    return base + digits + ext;
}

// Every failure path goes through fail, which returns "" and sets *ErrorText only when given.
std::string StoreReceivedMap(const std::string& Folder, const std::string& Name, const uint8_t* Data, int64_t Size,
                             double DateTime, std::string* ErrorText) {
    auto fail = [&](const std::string& Why) {
        if (ErrorText) *ErrorText = Why;
        return std::string();
    };
    if (!IsPlainMapFileName(Name)) return fail(ErrorOf("Not a plain map file name", Name));
    const std::string folder = MakeFilePath(Folder);
    if (folder.empty() || !DirectoryExists(folder)) return fail(ErrorOf("No shared map folder", Folder));

    // Not a map name, so no map search sees it half written.
    static std::atomic<unsigned> tempCounter{0};
    std::string temp;
    // The shared atomic counter gives each call its own number; names already on disk are skipped.
    do {
        temp = folder + "~" + Name + "." + std::to_string(tempCounter++) + ".part";
    } while (FileExists(temp));
    try {
        TFileStream out(temp, fmCreate);
        // A Size of 0 leaves an empty file.
        if (Size > 0) out.WriteBuffer(Data, Size);
        if (!out.Flush()) throw EStreamError("Write failed");
    } catch (const std::exception& e) {
        std::remove(temp.c_str());
        return fail(ErrorOf(e.what(), temp));
    }
    // The date is set before the rename, so the stored file never shows a fresh date.
    if (DateTime > 1.0) SetFileDateTime(temp, DateTime);

    // n = 0 tries the plain name first, then "_001" up to "_9999".
    for (int n = 0; n <= C_MaxNumberedNames; ++n) {
        const std::string target = folder + (n == 0 ? Name : NumberedFileName(Name, n));
        if (FileExists(target) || DirectoryExists(target)) continue;
        // The rename does not replace. If it fails because the name appeared meanwhile, the next
        // number is tried.
        if (RenameFileNoReplace(temp, target)) return target;
        if (!FileExists(target) && !DirectoryExists(target)) break; // failed for another reason than the name
    }
    std::remove(temp.c_str());
    return fail(ErrorOf("Could not store the map", folder + Name));
}

} // namespace rv
