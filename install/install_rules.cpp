/*
 * Holds the installer's rules as plain text and number functions that take their inputs as
 * arguments: path pieces in the Windows manner, version and file-stamp comparison, command-line
 * splitting, the default install folders, the wizard's page order, registry key names, the
 * uninstall batch script and the messages. The Windows side gathers the raw values, passes them in
 * and acts on the results.
 */
#include "install/install_rules.h"

#include "foundation/launch.h"

#include <algorithm>
#include <cstdio>

namespace rv {

namespace {

// Both slash kinds count as separators, as Windows accepts either.
bool IsSep(char C) { return C == '\\' || C == '/'; }

std::string Quoted(const std::string& S) { return "\"" + S + "\""; }

// cmd.exe expands "%" in a batch file even inside quotes: a folder named "100%" must reach it as "100%%".
std::string BatchText(const std::string& S) {
    std::string out;
    for (char c : S) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string TrimBlanks(const std::string& S) {
    size_t a = 0, b = S.size();
    while (a < b && (S[a] == ' ' || S[a] == '\t')) ++a;
    while (b > a && (S[b - 1] == ' ' || S[b - 1] == '\t')) --b;
    return S.substr(a, b - a);
}

} // namespace

std::string UpperCaseAscii(const std::string& S) {
    std::string out = S;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string IncludeTrailingBackslash(const std::string& Path) {
    // An empty path stays empty rather than becoming the root "\".
    if (Path.empty() || IsSep(Path.back())) return Path;
    return Path + '\\';
}

std::string ExcludeTrailingBackslash(const std::string& Path) {
    std::string p = Path;
    while (!p.empty() && IsSep(p.back()) && !(p.size() == 3 && p[1] == ':')) p.pop_back();
    return p;
}

std::string ExtractFilePathW(const std::string& FileName) {
    // The folder part keeps its final separator or colon: "C:\a\b.txt" gives "C:\a\", "C:b.txt"
    // gives "C:", a bare name gives "".
    for (size_t i = FileName.size(); i > 0; --i)
        if (IsSep(FileName[i - 1]) || FileName[i - 1] == ':') return FileName.substr(0, i);
    return {};
}

std::string ExtractFileNameW(const std::string& FileName) { return FileName.substr(ExtractFilePathW(FileName).size()); }

// Only a dot inside the file name counts: "C:\v1.2\readme" with ".txt" gives "C:\v1.2\readme.txt",
// while "a.hlp" with ".cnt" gives "a.cnt".
std::string ChangeFileExtW(const std::string& FileName, const std::string& Ext) {
    const size_t nameStart = ExtractFilePathW(FileName).size();
    const size_t dot = FileName.rfind('.');
    const std::string base = (dot != std::string::npos && dot >= nameStart) ? FileName.substr(0, dot) : FileName;
    return base + Ext;
}

std::string ExtractFileDriveW(const std::string& Path) {
    // A path with a drive letter gives "C:" without a backslash.
    if (Path.size() >= 2 && Path[1] == ':') return Path.substr(0, 2);
    if (Path.size() >= 2 && IsSep(Path[0]) && IsSep(Path[1])) {
        // \\server\share: up to the separator after the share's name.
        size_t server = Path.find_first_of("\\/", 2);
        if (server == std::string::npos) return Path;
        size_t share = Path.find_first_of("\\/", server + 1);
        // "\\srv\share\dir" gives "\\srv\share"; with no separator after the server or after the
        // share the whole path is the drive.
        return share == std::string::npos ? Path : Path.substr(0, share);
    }
    return {};
}

bool SameFolder(const std::string& A, const std::string& B) {
    // Both sides get a trailing backslash and ASCII upper case, so "C:\App" and "c:\app\" are the
    // same folder.
    return UpperCaseAscii(IncludeTrailingBackslash(A)) == UpperCaseAscii(IncludeTrailingBackslash(B));
}

std::string FormatExeVersion(const std::array<uint16_t, 4>& Parts, bool ZeroPad) {
    std::string out;
    for (size_t i = 0; i < Parts.size(); ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, ZeroPad ? "%02u" : "%u", static_cast<unsigned>(Parts[i]));
        if (i) out += '.';
        out += buf;
    }
    return out;
}

// Compares digit runs as numbers and everything else byte by byte, returning -1, 0 or 1: "1.10"
// follows "1.9", and "01.2" equals "1.2".
int CompareVersionTexts(const std::string& A, const std::string& B) {
    size_t i = 0, j = 0;
    while (i < A.size() || j < B.size()) {
        if (i >= A.size()) return -1; // the shorter text sorts first, as texts do
        if (j >= B.size()) return 1;
        const bool da = A[i] >= '0' && A[i] <= '9', db = B[j] >= '0' && B[j] <= '9';
        if (da && db) {
            // Whole numbers: leading zeros skipped, then the longer number is the larger.
            size_t ea = i, eb = j;
            while (ea < A.size() && A[ea] >= '0' && A[ea] <= '9') ++ea;
            while (eb < B.size() && B[eb] >= '0' && B[eb] <= '9') ++eb;
            size_t sa = i, sb = j;
            while (sa + 1 < ea && A[sa] == '0') ++sa;
            while (sb + 1 < eb && B[sb] == '0') ++sb;
            if (ea - sa != eb - sb) return ea - sa < eb - sb ? -1 : 1;
            const int c = A.compare(sa, ea - sa, B, sb, eb - sb);
            if (c != 0) return c < 0 ? -1 : 1;
            i = ea;
            j = eb;
            continue;
        }
        // A digit against a non-digit also falls here and compares by byte value.
        if (A[i] != B[j]) return static_cast<unsigned char>(A[i]) < static_cast<unsigned char>(B[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    return 0;
}

uint16_t CompareFileStamps(const T_FileStamp& A, const T_FileStamp& B) {
    constexpr int64_t kSlack = 21'000'000; // 2.1 s in 100 ns units
    if (!A.Readable) return fcACannotRead;
    if (!B.Readable) return fcBCannotRead;
    // Readability first, then time with slack, then size: writes 1 s apart with sizes 10 and 20
    // give fcASmaller, writes 3 s apart give fcAOlder or fcANewer whatever the sizes.
    if (A.WriteTime < B.WriteTime - kSlack) return fcAOlder;
    if (A.WriteTime > B.WriteTime + kSlack) return fcANewer;
    if (A.Size < B.Size) return fcASmaller;
    if (A.Size > B.Size) return fcALarger;
    return fcSame;
}

std::string CommandLineTail(const std::string& CommandLine) {
    // The program's name ends at the closing quote when it starts with one, else at the first blank; backslashes
    // and quotes inside it have no other meaning.
    size_t i = 0;
    const size_t n = CommandLine.size();
    while (i < n && (CommandLine[i] == ' ' || CommandLine[i] == '\t')) ++i;
    if (i < n && CommandLine[i] == '"') {
        size_t close = CommandLine.find('"', i + 1);
        // An unclosed quote makes all the rest the program's name, so the tail is empty.
        i = close == std::string::npos ? n : close + 1;
    }
    while (i < n && CommandLine[i] != ' ' && CommandLine[i] != '\t') ++i;
    while (i < n && (CommandLine[i] == ' ' || CommandLine[i] == '\t')) ++i;
    // "C:\Program Files\x.exe" /a b, quotes included, gives /a b.
    return CommandLine.substr(i);
}

std::vector<std::string> CommandLineParams(const std::string& CommandLine) {
    return SplitCommandLine(CommandLineTail(CommandLine));
}

bool HasNoInstallSwitch(const std::vector<std::string>& Params) {
    // /NOINSTALL counts in any position and any letter case.
    return std::any_of(Params.begin(), Params.end(),
                       [](const std::string& p) { return UpperCaseAscii(p) == "/NOINSTALL"; });
}

bool IsUninstallCommand(const std::vector<std::string>& Params) {
    // Only a sole parameter /UNINSTALL, in any case, counts; with further parameters it does not.
    return Params.size() == 1 && UpperCaseAscii(Params[0]) == "/UNINSTALL";
}

std::string AppCmdLineSwitches(const std::string& CommandLine) {
    const std::string tail = CommandLineTail(CommandLine);
    const size_t slash = tail.find('/');
    // Everything from the first slash on, upper-cased: the tail file.txt /min /x gives /MIN /X,
    // and a tail without a slash gives "".
    return slash == std::string::npos ? std::string() : UpperCaseAscii(tail.substr(slash));
}

T_InstallFolders DefaultInstallFolders(uint8_t Options, const std::string& ProgramFiles, bool IsAdmin,
                                       const std::string& AppName,
                                       const std::function<bool(const std::string&)>& FolderExists) {
    T_InstallFolders f;
    f.Main = ProgramFiles;
    if (!IsAdmin) {
        const std::string drive = ExtractFileDriveW(ProgramFiles);
        f.Main = IncludeTrailingBackslash(drive.empty() ? std::string("c:\\") : drive);
    }
    const std::string company = C_CompanyName;
    // The options are tested in this order, so ioDriveRootFolder wins over ioSubFolderParvex and
    // gives the drive root with AppName as Sub.
    if (Options & ioDriveRootFolder) {
        const std::string drive = ExtractFileDriveW(f.Main);
        f.Main = IncludeTrailingBackslash(drive.empty() ? std::string("c:\\") : drive);
        f.Sub = AppName;
    } else if (Options & ioSubFolderParvex) {
        f.Sub = company;
    } else if (FolderExists && FolderExists(IncludeTrailingBackslash(f.Main) + company)) {
        f.Main = IncludeTrailingBackslash(f.Main) + company;
        f.Sub = AppName;
    } else {
        // Otherwise C_CompanyName and AppName both go into Sub, joined by a backslash.
        f.Sub = company + "\\" + AppName;
    }
    return f;
}

std::string FullInstallPath(const std::string& Main, const std::string& Sub) {
    size_t lead = 0;
    while (lead < Sub.size() && IsSep(Sub[lead])) ++lead;
    if (lead == Sub.size()) return Main;
    return IncludeTrailingBackslash(Main) + Sub.substr(lead);
}

T_PageVisibility InitialPageVisibility() {
    T_PageVisibility v{};
    v.fill(true);
    // These four pages start hidden; all others start visible.
    v[tsUpgrade] = v[tsSponsor] = v[tsAppOptions] = v[tsFileExtensions] = false;
    return v;
}

int FirstVisiblePage(const T_PageVisibility& Visible) {
    for (int i = 0; i < C_PageCount; ++i)
        if (Visible[static_cast<size_t>(i)]) return i;
    // -1 when every page is hidden.
    return -1;
}

int NextVisiblePage(const T_PageVisibility& Visible, int From) {
    for (int i = From + 1; i < C_PageCount; ++i)
        if (Visible[static_cast<size_t>(i)]) return i;
    // Returns From itself when no later page is visible, which marks the last page.
    return From;
}

int PrevVisiblePage(const T_PageVisibility& Visible, int From) {
    // From is clamped to C_PageCount, so a From past the end searches down from the last page.
    for (int i = std::min(From, static_cast<int>(C_PageCount)) - 1; i >= 0; --i)
        if (Visible[static_cast<size_t>(i)]) return i;
    return From;
}

std::string StartUpShortCutArgs(const std::string& CommandLine, bool Tray) {
    // The blank and the switch are added even to an empty CommandLine, giving " /Startup".
    return CommandLine + " " + (Tray ? "/StartupTray" : "/Startup");
}

bool IsStartUpTrayArgs(const std::string& Args) {
    // "/Startup" alone does not contain "/STARTUPTRAY", so only the tray shortcut's arguments test
    // true.
    return UpperCaseAscii(Args).find("/STARTUPTRAY") != std::string::npos;
}

std::string InstallRegistryKey(const std::string& AppName) {
    return std::string("Software\\") + C_CompanyName + "\\" + AppName;
}

std::string UninstallRegistryKey(const std::string& AppName) {
    // The uninstall entry's name is C_CompanyName and AppName joined by a blank.
    return std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + C_CompanyName + " " + AppName;
}

// The path is quoted so blanks in it survive; /uninstall alone is what IsUninstallCommand accepts.
std::string UninstallString(const std::string& ExePath) { return Quoted(ExePath) + " /uninstall"; }

int32_t DayNumber(const TLocalTime& Date) {
    TLocalTime day = Date;
    // Hour, minute and second are zeroed, so every time within one day gives the same number.
    day.Hour = day.Minute = day.Second = 0;
    return static_cast<int32_t>(EncodeDateTime(day));
}

std::vector<std::string> SplitExtraFiles(const std::string& List) {
    std::vector<std::string> files;
    size_t start = 0;
    for (;;) {
        const size_t comma = List.find(',', start);
        // Blanks and tabs around items are trimmed and empty items dropped: " a.txt, ,b.ini,"
        // gives a.txt and b.ini.
        std::string item = TrimBlanks(List.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty()) files.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return files;
}

std::string UninstallScript(const std::string& InstallPath, const std::string& ExeFile,
                            const std::vector<std::string>& ExtraFiles, const std::string& ScriptPath) {
    const std::string exe = BatchText(Quoted(InstallPath + ExeFile));
    std::string s;
    auto line = [&s](const std::string& L) { s += L + "\r\n"; };
    // The program's file can only go once the program has ended: try about once a second, for a minute at most,
    // so that a program that never ends does not leave a command interpreter running for ever.
    line("set tolvane_tries=0");
    line(":delexe");
    line("del " + exe);
    line("if not exist " + exe + " goto delrest");
    line("set /a tolvane_tries+=1");
    line("if %tolvane_tries% geq " + std::to_string(C_UninstallScriptTries) + " goto delrest");
    // ping sends two echoes one second apart, which makes the pause between attempts.
    line("ping -n 2 127.0.0.1 >nul");
    line("goto delexe");
    line(":delrest");
    // Extra files are deleted after the program file's loop ends, whether or not that file went.
    for (const std::string& f : ExtraFiles) line("del " + BatchText(Quoted(f)));
    const std::string folder = ExcludeTrailingBackslash(InstallPath);
    // rd without /s removes only an empty folder, so any file left behind keeps it.
    line("rd " + BatchText(Quoted(folder)));
    const std::string parent = ExcludeTrailingBackslash(ExtractFilePathW(folder));
    // The parent is removed only when it is the C_CompanyName folder, and rd leaves it while other
    // programs still lie in it.
    if (!parent.empty() && UpperCaseAscii(ExtractFileNameW(parent)) == UpperCaseAscii(C_CompanyName))
        line("rd " + BatchText(Quoted(parent)));
    // The script deletes its own file last.
    line("del " + BatchText(Quoted(ScriptPath)));
    return s;
}

bool SplitProfilePath(const std::string& DataPath, const std::string& UserName, std::string& Root,
                      std::string& Relative) {
    Root.clear();
    Relative.clear();
    // An empty name is refused; the name must appear as a whole path element between separators.
    if (UserName.empty()) return false;
    const std::string path = IncludeTrailingBackslash(DataPath);
    const std::string key = UpperCaseAscii("\\" + UserName + "\\");
    const size_t at = UpperCaseAscii(path).find(key);
    if (at == std::string::npos) return false;
    Root = path.substr(0, at);
    // The user's own folder is dropped: "C:\Users\U1\AppData\X" with U1 gives Root "C:\Users" and
    // Relative "\AppData\X\".
    Relative = path.substr(at + key.size() - 1);
    return true;
}

std::vector<std::string> ApplicationDataFilePatterns(const std::string& AppName) {
    // The data file, its ".~da" file and every file matching the wildcard for damaged copies.
    return {AppName + ".dat", AppName + ".~da", AppName + ".dat.damaged*"};
}

T_MessageText AccessDeniedMessage(bool Installing, bool OtherWindowKnown, const std::string& AppName) {
    T_MessageText m;
    m.Title = Installing ? "Install failed" : "Uninstall failed";
    // Without the other copy's window the text speaks of installation files rather than of open
    // windows.
    if (!OtherWindowKnown)
        m.Text = "Access to installation files denied.\rClose all applications and try again or uninstall application "
                 "and try again";
    else if (Installing)
        m.Text = "This version of " + AppName + " can only be opened when all other ones have been closed";
    else
        m.Text = "All open " + AppName + " windows must be closed before this program can be uninstalled";
    return m;
}

std::string ApplicationTemporaryFilePath(const std::string& TempFolder, const std::string& ExeName) {
    // "C:\Temp" and "app.exe" give "C:\Temp\app.exeTemp"; the file name keeps its extension.
    return IncludeTrailingBackslash(TempFolder) + ExeName + "Temp";
}

std::string UpraiseParameters(const std::string& ExePath, const std::string& Switches) {
    // Both are quoted so blanks survive; empty switches still pass as a pair of quotes.
    return Quoted(ExePath) + " " + Quoted(Switches);
}

} // namespace rv
