// The installer's rules that need no window: versions, the file comparison, the command line, folders, pages,
// shortcut arguments, the uninstall script, profiles and texts.
#include "install/install_rules.h"

#include <gtest/gtest.h>

using namespace rv;

TEST(InstallRules, VersionTextsZeroPadded) {
    // Each part is padded to at least two digits and longer parts are kept, so 65535 stays as it
    // is and 0 becomes 00.
    EXPECT_EQ(FormatExeVersion({1, 2, 0, 5}, true), "01.02.00.05");
    EXPECT_EQ(FormatExeVersion({1, 2, 0, 5}, false), "1.2.0.5");
    EXPECT_EQ(FormatExeVersion({10, 123, 65535, 0}, true), "10.123.65535.00");
}

TEST(InstallRules, VersionOrder) {
    const struct {
        const char *A, *B;
        int Order;
    } cases[] = {
        {"01.02.00.05", "01.02.00.04", 1},  // the installed copy is newer: Version Mixup
        {"01.02.00.04", "01.02.00.05", -1},
        {"01.02.00.05", "01.02.00.05", 0},
        {"02.00.00.00", "01.99.99.99", 1},
        {"", "00.00.00.00", -1},            // no version resource sorts before every version
        {"", "", 0},
        {"01.02.100.00", "01.02.99.00", 1}, // three-digit parts still compare as numbers
        {"01.02.09.00", "01.02.10.00", -1},
        {"1.2.0.5", "01.02.00.05", 0},      // padding does not change a version
    };
    for (const auto& c : cases) {
        const int got = CompareVersionTexts(c.A, c.B);
        // Only the sign of the result is checked; (got > 0) - (got < 0) maps any positive value to
        // 1 and any negative one to -1.
        EXPECT_EQ((got > 0) - (got < 0), c.Order) << c.A << " vs " << c.B;
    }
}

TEST(InstallRules, FileComparisonByTimeThenSize) {
    constexpr int64_t s = 10'000'000; // one second in 100 ns units
    // Readable, written at 1000 s, 500 bytes long.
    const T_FileStamp base{true, 1000 * s, 500};
    // When the times differ by more than 2.1 s the time decides; otherwise the size decides. For
    // example, +2.2 s is 22,000,000 units apart and gives fcANewer, and at +3 s a 1-byte file is
    // still newer.
    const struct {
        T_FileStamp A, B;
        uint16_t Result;
    } cases[] = {
        {{false, 0, 0}, base, fcACannotRead},
        {{false, 0, 0}, {false, 0, 0}, fcACannotRead}, // A is looked at first
        {base, {false, 0, 0}, fcBCannotRead},
        {{true, 1000 * s - 22 * s / 10, 500}, base, fcAOlder},
        {{true, 1000 * s + 22 * s / 10, 500}, base, fcANewer},
        {{true, 1000 * s + 21 * s / 10, 500}, base, fcSame},   // 2.1 s is not more than 2.1 s
        {{true, 1000 * s - 21 * s / 10, 500}, base, fcSame},
        {{true, 1000 * s + 2 * s, 499}, base, fcASmaller},     // close in time: the size decides
        {{true, 1000 * s - 2 * s, 501}, base, fcALarger},
        {{true, 1000 * s + 3 * s, 1}, base, fcANewer},         // the time decides before the size
    };
    // The failure message shows the time difference in 100 ns units and A's size.
    for (const auto& c : cases)
        EXPECT_EQ(CompareFileStamps(c.A, c.B), c.Result) << c.A.WriteTime - c.B.WriteTime << " " << c.A.Size;
}

TEST(InstallRules, CommandLineSwitches) {
    // Switches come back upper-cased and only from the parameters; /uninstall counts only as the
    // sole parameter, while /NoInstall counts anywhere but only as the whole word.
    const struct {
        const char* Line;
        bool NoInstall, Uninstall;
        const char* Switches;
    } cases[] = {
        {"Tolvane.exe", false, false, ""},
        {"\"C:\\Program Files\\Parvex\\Tolvane\\Tolvane.exe\" /uninstall", false, true, "/UNINSTALL"},
        {"Tolvane.exe /UnInstall", false, true, "/UNINSTALL"},
        {"Tolvane.exe /uninstall x", false, false, "/UNINSTALL X"}, // a second parameter: no uninstall
        {"Tolvane.exe x /uninstall", false, false, "/UNINSTALL"},
        {"Tolvane.exe /NoInstall", true, false, "/NOINSTALL"},
        {"Tolvane.exe /startup /noinstall", true, false, "/STARTUP /NOINSTALL"},
        {"Tolvane.exe /NoInstallation", false, false, "/NOINSTALLATION"},
        {"\"C:/Games/Tolvane.exe\" /StartupTray", false, false, "/STARTUPTRAY"}, // the program's own "/" is not one
        {"C:/Games/Tolvane.exe", false, false, ""},
        {"\"C:\\x\\Tolvane.exe\" \"\"", false, false, ""},
    };
    for (const auto& c : cases) {
        const auto params = CommandLineParams(c.Line);
        EXPECT_EQ(HasNoInstallSwitch(params), c.NoInstall) << c.Line;
        EXPECT_EQ(IsUninstallCommand(params), c.Uninstall) << c.Line;
        EXPECT_EQ(AppCmdLineSwitches(c.Line), c.Switches) << c.Line;
    }
    // The tail after the program path and its spaces is kept as written, quotes included.
    EXPECT_EQ(CommandLineTail("\"C:\\a b\\T.exe\"  /x \"y z\""), "/x \"y z\"");
    EXPECT_EQ(CommandLineParams("\"C:\\x\\Tolvane.exe\" \"\"").size(), 1u) << "an empty quoted parameter counts";
}

TEST(InstallRules, PathParts) {
    EXPECT_EQ(ExtractFileDriveW("C:\\Program Files"), "C:");
    // The drive part of a UNC path is the server and the share.
    EXPECT_EQ(ExtractFileDriveW("\\\\server\\share\\apps"), "\\\\server\\share");
    EXPECT_EQ(ExtractFileDriveW("relative\\x"), "");
    EXPECT_EQ(ExcludeTrailingBackslash("C:\\Parvex\\Tolvane\\"), "C:\\Parvex\\Tolvane");
    // A drive root keeps its backslash.
    EXPECT_EQ(ExcludeTrailingBackslash("C:\\"), "C:\\");
    EXPECT_EQ(ExtractFilePathW("C:\\a\\b.exe"), "C:\\a\\");
    EXPECT_EQ(ExtractFileNameW("C:\\a\\b.exe"), "b.exe");
    // Only a dot in the file name counts as an extension, so the folder "a.d" is left alone.
    EXPECT_EQ(ChangeFileExtW("C:\\a.d\\Tolvane.exe", ".chm"), "C:\\a.d\\Tolvane.chm");
    EXPECT_EQ(ChangeFileExtW("C:\\a.d\\Tolvane", ".chm"), "C:\\a.d\\Tolvane.chm");
    // Letter case and a trailing backslash are ignored, but a folder whose name only begins the
    // same way does not match.
    EXPECT_TRUE(SameFolder("c:\\program files\\parvex\\tolvane", "C:\\Program Files\\Parvex\\Tolvane\\"));
    EXPECT_FALSE(SameFolder("C:\\Parvex\\Tolvane2\\", "C:\\Parvex\\Tolvane\\"));
}

TEST(InstallRules, DefaultFolders) {
    const std::string pf = "C:\\Program Files";
    // These answer the folder-exists question: never, or only for the company folder under the
    // program-files folder.
    auto none = [](const std::string&) { return false; };
    auto parvexThere = [](const std::string& F) { return F == "C:\\Program Files\\Parvex"; };
    const struct {
        uint8_t Options;
        bool Admin;
        bool ParvexExists;
        const char *Main, *Sub;
    } cases[] = {
        {ioDeployedOnly, true, false, "C:\\Program Files", "Parvex\\Tolvane"}, // the launcher's own options
        {ioDeployedOnly, true, true, "C:\\Program Files\\Parvex", "Tolvane"},
        {ioDeployedOnly, false, false, "C:\\", "Parvex\\Tolvane"},           // no rights: only the drive
        {ioSubFolderParvex, true, false, "C:\\Program Files", "Parvex"},
        {ioDriveRootFolder, true, false, "C:\\", "Tolvane"},
        {ioDriveRootFolder | ioSubFolderParvex, true, true, "C:\\", "Tolvane"},
    };
    for (const auto& c : cases) {
        // With ioDeployedOnly and rights, an existing company folder becomes Main and Sub is then
        // the name alone; without rights Main drops to the drive root of pf.
        auto f = DefaultInstallFolders(c.Options, pf, c.Admin, "Tolvane",
                                       c.ParvexExists ? std::function<bool(const std::string&)>(parvexThere)
                                                      : std::function<bool(const std::string&)>(none));
        EXPECT_EQ(f.Main, c.Main) << int(c.Options) << " admin " << c.Admin;
        EXPECT_EQ(f.Sub, c.Sub) << int(c.Options) << " admin " << c.Admin;
    }
    // With no program-files folder, Main falls back to a lower-case c:\.
    EXPECT_EQ(DefaultInstallFolders(0, "", false, "Tolvane", none).Main, "c:\\") << "no program-files folder";
}

TEST(InstallRules, FullPathJoinsWithOneSeparator) {
    EXPECT_EQ(FullInstallPath("C:\\Program Files", "Parvex\\Tolvane"), "C:\\Program Files\\Parvex\\Tolvane");
    // Separators at the join are trimmed on both sides, so one backslash remains.
    EXPECT_EQ(FullInstallPath("C:\\Program Files\\", "\\\\Parvex"), "C:\\Program Files\\Parvex");
    EXPECT_EQ(FullInstallPath("D:\\Games", ""), "D:\\Games");
    // An empty sub-folder, or one made only of separators, leaves Main without a trailing
    // separator.
    EXPECT_EQ(FullInstallPath("D:\\Games", "\\"), "D:\\Games");
}

TEST(InstallRules, PageMoves) {
    T_PageVisibility v = InitialPageVisibility();
    EXPECT_EQ(FirstVisiblePage(v), tsWelcome);
    // Fresh: Welcome, License, Dest Folder, Shortcuts, Ready.
    int p = tsWelcome;
    std::vector<int> walked{p};
    // The walk ends because NextVisiblePage returns its argument on the last visible page.
    for (int next; (next = NextVisiblePage(v, p)) != p; p = next) walked.push_back(next);
    EXPECT_EQ(walked, (std::vector<int>{tsWelcome, tsLicense, tsDestFolder, tsShortcuts, tsReady}));
    EXPECT_EQ(NextVisiblePage(v, tsReady), tsReady);
    EXPECT_EQ(PrevVisiblePage(v, tsLicense), tsWelcome);
    EXPECT_EQ(PrevVisiblePage(v, tsWelcome), tsWelcome) << "Back on the first page does nothing";

    // Upgrade with a sponsor: Upgrade, Sponsor, License, Shortcuts, Ready.
    v[tsWelcome] = false;
    v[tsUpgrade] = v[tsSponsor] = true;
    v[tsDestFolder] = false;
    EXPECT_EQ(FirstVisiblePage(v), tsUpgrade);
    EXPECT_EQ(NextVisiblePage(v, tsUpgrade), tsSponsor);
    // The hidden Dest Folder page is skipped.
    EXPECT_EQ(NextVisiblePage(v, tsLicense), tsShortcuts);
    EXPECT_EQ(PrevVisiblePage(v, tsShortcuts), tsLicense);
    EXPECT_EQ(PrevVisiblePage(v, tsUpgrade), tsUpgrade);

    // Neither of the two possible first pages has a Back button.
    EXPECT_FALSE(BackButtonShown(tsWelcome));
    EXPECT_FALSE(BackButtonShown(tsUpgrade));
    EXPECT_TRUE(BackButtonShown(tsSponsor));
    EXPECT_TRUE(FinishedButtonShown(tsReady));
    EXPECT_FALSE(FinishedButtonShown(tsShortcuts));
}

TEST(InstallRules, ShortcutArguments) {
    // The switch is added with a leading space, even to empty arguments.
    EXPECT_EQ(StartUpShortCutArgs("", false), " /Startup");
    EXPECT_EQ(StartUpShortCutArgs("-x", true), "-x /StartupTray");
    // The check ignores letter case and a leading space, and /Startup alone is not the tray form.
    EXPECT_TRUE(IsStartUpTrayArgs(" /startuptray"));
    EXPECT_FALSE(IsStartUpTrayArgs(" /Startup"));
}

TEST(InstallRules, RegistryNamesAndDay) {
    EXPECT_EQ(InstallRegistryKey("Tolvane"), "Software\\Parvex\\Tolvane");
    EXPECT_EQ(UninstallRegistryKey("Tolvane"), "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Parvex Tolvane");
    // This quoted path followed by /uninstall is the form IsUninstallCommand accepts as an
    // uninstall.
    EXPECT_EQ(UninstallString("C:\\P F\\Tolvane.exe"), "\"C:\\P F\\Tolvane.exe\" /uninstall");
    // The time of day is dropped, so the last second of a day still gives that day's number.
    EXPECT_EQ(DayNumber({1899, 12, 31, 23, 59, 59}), 1);
    EXPECT_EQ(DayNumber({2008, 11, 20, 4, 19, 24}), 39772);
}

TEST(InstallRules, ExtraFilesList) {
    // Entries are split on commas, spaces around an entry are trimmed, and empty entries are
    // skipped.
    EXPECT_TRUE(SplitExtraFiles("").empty());
    EXPECT_EQ(SplitExtraFiles("C:\\a.txt, C:\\b c.log"), (std::vector<std::string>{"C:\\a.txt", "C:\\b c.log"}));
    EXPECT_EQ(SplitExtraFiles(",x,,"), (std::vector<std::string>{"x"}));
}

TEST(InstallRules, UninstallScript) {
    const std::string s = UninstallScript("C:\\Program Files\\Parvex\\Tolvane\\", "Tolvane.exe",
                                          {"C:\\one.txt", "D:\\two.txt"}, "C:\\Temp\\i_uninst.bat");
    const std::string exe = "\"C:\\Program Files\\Parvex\\Tolvane\\Tolvane.exe\"";
    // The script tries to delete the program up to 60 times, pausing about a second between tries
    // with ping -n 2 so the program can exit first. It then deletes the extra files, removes the
    // install folder and the company folder above it, and deletes itself last.
    EXPECT_EQ(s, "set tolvane_tries=0\r\n"
                 ":delexe\r\n"
                 "del " + exe + "\r\n"
                 "if not exist " + exe + " goto delrest\r\n"
                 "set /a tolvane_tries+=1\r\n"
                 "if %tolvane_tries% geq 60 goto delrest\r\n"
                 "ping -n 2 127.0.0.1 >nul\r\n"
                 "goto delexe\r\n"
                 ":delrest\r\n"
                 "del \"C:\\one.txt\"\r\n"
                 "del \"D:\\two.txt\"\r\n"
                 "rd \"C:\\Program Files\\Parvex\\Tolvane\"\r\n"
                 "rd \"C:\\Program Files\\Parvex\"\r\n"
                 "del \"C:\\Temp\\i_uninst.bat\"\r\n");

    // Another parent folder stays; "%" reaches cmd.exe doubled.
    const std::string t = UninstallScript("D:\\Games 100%\\Tolvane\\", "Tolvane.exe", {}, "C:\\T\\i_uninst.bat");
    // cmd.exe expands % in batch files, so a literal % must be written as %%.
    EXPECT_NE(t.find("del \"D:\\Games 100%%\\Tolvane\\Tolvane.exe\"\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find(":delrest\r\nrd \"D:\\Games 100%%\\Tolvane\"\r\ndel \"C:\\T\\i_uninst.bat\"\r\n"),
              std::string::npos) << t;
    // The parent folder is not the company folder, so it is not removed.
    EXPECT_EQ(t.find("rd \"D:\\Games 100%%\"\r\n"), std::string::npos);
    // The company folder in any letter case.
    EXPECT_NE(UninstallScript("E:\\PARVEX\\Tolvane\\", "T.exe", {}, "S").find("rd \"E:\\PARVEX\"\r\n"),
              std::string::npos);
}

TEST(InstallRules, ProfilesOfTheDataFolder) {
    std::string root, rel;
    // The user name is matched regardless of letter case; root is the folder that holds the
    // profile.
    ASSERT_TRUE(SplitProfilePath("C:\\Users\\Alice\\AppData\\Local\\Parvex\\", "alice", root, rel));
    EXPECT_EQ(root, "C:\\Users");
    EXPECT_EQ(rel, "\\AppData\\Local\\Parvex\\");
    // A user whose name begins another folder's name is found only as a whole folder.
    ASSERT_TRUE(SplitProfilePath("C:\\Users\\Al\\AppData\\Roaming\\Parvex", "Al", root, rel));
    EXPECT_EQ(root, "C:\\Users");
    EXPECT_EQ(rel, "\\AppData\\Roaming\\Parvex\\");
    // A name that only begins a folder's name is not found.
    EXPECT_FALSE(SplitProfilePath("C:\\Users\\Alice\\AppData\\Local\\Parvex\\", "Al", root, rel));
    EXPECT_FALSE(SplitProfilePath("D:\\Data\\Parvex\\", "bob", root, rel));
    // An empty user name never matches.
    EXPECT_FALSE(SplitProfilePath("C:\\Users\\bob\\", "", root, rel));
}

TEST(InstallRules, AccessDeniedTexts) {
    const struct {
        bool Installing, Known;
        const char *Title, *Text;
    } cases[] = {
        {true, true, "Install failed", "This version of Tolvane can only be opened when all other ones have been closed"},
        {false, true, "Uninstall failed", "All open Tolvane windows must be closed before this program can be uninstalled"},
        {true, false, "Install failed",
         "Access to installation files denied.\rClose all applications and try again or uninstall application and try "
         "again"},
        {false, false, "Uninstall failed",
         "Access to installation files denied.\rClose all applications and try again or uninstall application and try "
         "again"},
    };
    for (const auto& c : cases) {
        // Known selects the other-copy texts; without it, both the install and uninstall titles
        // carry the same access-denied text.
        const T_MessageText m = AccessDeniedMessage(c.Installing, c.Known, "Tolvane");
        EXPECT_EQ(m.Title, c.Title);
        EXPECT_EQ(m.Text, c.Text);
    }
}

TEST(InstallRules, ElevationHandOver) {
    EXPECT_EQ(ApplicationTemporaryFilePath("C:\\Users\\a\\Temp\\", "Tolvane"), "C:\\Users\\a\\Temp\\TolvaneTemp");
    // A separator is added only when the folder lacks one.
    EXPECT_EQ(ApplicationTemporaryFilePath("C:\\Temp", "Tolvane"), "C:\\Temp\\TolvaneTemp");
    EXPECT_EQ(UpraiseParameters("C:\\P F\\Tolvane.exe", "/UNINSTALL"), "\"C:\\P F\\Tolvane.exe\" \"/UNINSTALL\"");
    // An empty second parameter is still passed, quoted as "", which Upraise treats as no
    // parameter.
    EXPECT_EQ(UpraiseParameters("C:\\T.exe", ""), "\"C:\\T.exe\" \"\"");
    // A tolerance of 1e-8 of a day is under a millisecond, so the time Upraise is stamped with is
    // pinned to the second.
    EXPECT_NEAR(EncodeDateTime(C_UpraiseFileDate), 39772.18013889, 1e-8);
}
