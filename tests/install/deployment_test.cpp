// Deploying and removing an installation on Windows: the program file and its resource files, registry values,
// the uninstall entry, shell-link shortcuts, and the uninstaller with its script. Shortcuts go to folders of the
// test's own; the registry keys are those of the application "Tolvane Test".
#include "foundation/message_box.h"
#include "install/app_shortcuts.h"
#include "install/deployment.h"
#include "install/elevation.h"
#include "install/install_files.h"
#include "install/resource_files.h"
#include "install/uninstall.h"
#include "stream/app_files.h"
#include "tests/install/install_test_support.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace rv;
using namespace install_test;
namespace ts = testing_support;

namespace {

// The application name passed to SetApplicationNames and to the registry key functions; the
// shortcuts the tests look for carry the same name.
const std::string kApp = "Tolvane Test";

// Reads a REG_SZ value. The distinct "<no key>" and "<no value>" results let a failing EXPECT_EQ
// show which part was missing; a value of another type also gives "<no value>".
std::string RegString(HKEY Root, const std::string& Key, const char* Name) {
    char buf[1024] = {};
    DWORD size = sizeof buf, type = 0;
    HKEY k;
    if (RegOpenKeyExA(Root, Key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    LONG rc = RegQueryValueExA(k, Name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    // The buffer was zeroed, so std::string(buf) stops at the value's terminator.
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(buf) : "<no value>";
}

// Returns -1 when the key or value is missing or is not a DWORD. int64_t keeps -1 apart from every
// possible DWORD.
int64_t RegDword(HKEY Root, const std::string& Key, const char* Name) {
    DWORD v = 0, size = sizeof v, type = 0;
    HKEY k;
    if (RegOpenKeyExA(Root, Key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return -1;
    LONG rc = RegQueryValueExA(k, Name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_DWORD ? v : -1;
}

bool KeyExists(HKEY Root, const std::string& Key) {
    HKEY k;
    if (RegOpenKeyExA(Root, Key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// Today's local date as a day number with the time set to zero, for comparison with the "Profile"
// DWORD that Deploy writes.
int32_t TodayNumber() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return DayNumber({st.wYear, st.wMonth, st.wDay, 0, 0, 0});
}

// A shortcut's target and its argument string, as ReadShortCut reports them.
struct TLink {
    std::string Target, Args;
};
// The links in a folder, by file name.
std::map<std::string, TLink> Links(const std::string& Folder) {
    // Keyed by file name so that tests can use count and at. A missing folder, or one without .lnk
    // files, gives an empty map.
    std::map<std::string, TLink> links;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((Folder + "\\*.lnk").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return links;
    do {
        TLink l;
        // ReadShortCut's result is not checked, so an unreadable link appears with whatever it
        // filled in.
        ReadShortCut(Folder + "\\" + fd.cFileName, l.Target, l.Args);
        links[fd.cFileName] = l;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return links;
}

// Each test gets a fresh temporary root with eight shortcut folders redirected through
// SetShortCutFolders, so no real desktop or start menu is touched. The registry of kApp is cleared
// before and after each test.
class Deployment : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationNames(kApp, "testing");
        Root = ts::MakeTempDir();
        auto dir = [&](const std::string& Name) {
            ForceDirectories(Root + Name);
            return Root + Name;
        };
        Folders.Desktop = dir("desktop");
        Folders.CommonDesktop = dir("common_desktop");
        Folders.Programs = dir("programs");
        Folders.CommonPrograms = dir("common_programs");
        Folders.StartUp = dir("startup");
        Folders.CommonStartUp = dir("common_startup");
        Folders.QuickLaunch = dir("quick_launch");
        Folders.CommonQuickLaunch = dir("common_quick_launch");
        // Folders is a fixture member; it stays in use until TearDown resets the pointer to
        // nullptr.
        SetShortCutFolders(&Folders);
        // Clearing the registry before the test keeps leftovers of an earlier failed run from
        // affecting the KeyExists checks.
        DeleteInstallRegistry(kApp);
        // The program to install: a real program file with a version (Upraise, as the tests carry it).
        Source = dir("download") + "\\Tolvane.exe";
        // The file is given the date C_UpraiseFileDate, which the FileCompareTimeAndSize checks
        // later compare against. A fatal failure here skips the test body.
        ASSERT_TRUE(WriteResourceToFile(GetModuleHandleA(nullptr), "UPRAISE", "RT_CUSTOM", Source, C_UpraiseFileDate));
        // Target is where Deploy is expected to put the program file.
        Install = Root + "pf\\Parvex\\Tolvane";
        Target = Install + "\\Tolvane.exe";
    }
    void TearDown() override {
        // The folder pointer is reset first, since it points into this fixture.
        SetShortCutFolders(nullptr);
        DeleteInstallRegistry(kApp);
    }

    // A call-back that records what it is told and changes the arguments as the launcher could.
    T_InstallCallBack Recorder() {
        // Records each call as "mode path | file | command line". For modes 1 and 5 it sets a
        // command line, which the tests then find in the shortcut arguments. The record is made
        // before the change, so it shows the command line as it was passed in.
        return [this](uint8_t Mode, T_InstallCallBackArgs& A) {
            Calls.push_back(std::to_string(Mode) + " " + A.Path + " | " + A.FileName + " | " + A.CommandLine);
            if (Mode == 1 || Mode == 5) A.CommandLine = "-map e1l1.map";
            return true;
        };
    }

    T_ShortCutFolders Folders;
    std::string Root, Source, Install, Target;
    std::vector<std::string> Calls;
};

} // namespace

// An administrator choosing all users: values go to HKEY_LOCAL_MACHINE and shortcuts to the common
// folders.
TEST_F(Deployment, FreshByAnAdministratorForAllUsers) {
    T_DeployChoice c;
    c.FullPath = Install;
    c.Options = ioDeployedOnly | ioStartUpOption | ioStartUpTrayOption;
    c.IsAdmin = c.AllUsers = c.Desktop = c.StartMenu = c.StartUp = c.StartUpTray = true;
    // Records the message boxes shown while it exists; none are expected here.
    TBoxes boxes;
    const T_DeployResult r = Deploy(c, Source, Recorder());
    ASSERT_TRUE(r.Installed);
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(r.Target, Target);
    // fcSame means equal size and time, so the copy kept the source's date.
    EXPECT_EQ(FileCompareTimeAndSize(Source, Target), fcSame) << "copied with its date";

    // The resource files beside it, dated like it; no .hlp and so no .cnt either.
    EXPECT_EQ(ts::ReadFile(Install + "\\Tolvane.chm"), "Help file stand-in for the installer tests.\n");
    EXPECT_EQ(ts::ReadFile(Install + "\\Tolvane.dat"), "Settings stand-in for the installer tests.\n");
    EXPECT_FALSE(ts::FileExists(Install + "\\Tolvane.hlp"));
    EXPECT_FALSE(ts::FileExists(Install + "\\Tolvane.cnt")) << "the contents file goes only with its help file";
    TLocalTime exeDate, chmDate;
    ASSERT_TRUE(FileLocalDate(Target, exeDate));
    ASSERT_TRUE(FileLocalDate(Install + "\\Tolvane.chm", chmDate));
    // The help file carries the program file's date.
    EXPECT_EQ(EncodeDateTime(chmDate), EncodeDateTime(exeDate));

    const std::string key = InstallRegistryKey(kApp);
    // InstallPath ends in a backslash even though FullPath had none.
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "InstallPath"), Install + "\\");
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, key, "Profile"), TodayNumber());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
    // The display name is the company name followed by the application name.
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, UninstallRegistryKey(kApp), "DisplayName"), "Parvex Tolvane Test");
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, UninstallRegistryKey(kApp), "UninstallString"),
              "\"" + Target + "\" /uninstall");

    ASSERT_EQ(Calls.size(), 1u);
    // One call, mode 1, with the install folder, the target and an empty command line.
    EXPECT_EQ(Calls[0], "1 " + Install + " | " + Target + " | ");
    // Shortcuts for all users, with the arguments the call-back chose.
    const auto desk = Links(Folders.CommonDesktop);
    ASSERT_EQ(desk.count("Tolvane Test.lnk"), 1u);
    EXPECT_EQ(desk.at("Tolvane Test.lnk").Target, Target);
    EXPECT_EQ(desk.at("Tolvane Test.lnk").Args, "-map e1l1.map");
    EXPECT_EQ(Links(Folders.CommonPrograms).size(), 1u);
    // The start-up link gets the call-back's arguments followed by " /StartupTray", because the
    // tray was chosen.
    EXPECT_EQ(Links(Folders.CommonStartUp).at("Tolvane Test.lnk").Args, "-map e1l1.map /StartupTray");
    EXPECT_TRUE(Links(Folders.CommonQuickLaunch).empty()) << "not chosen";
    EXPECT_TRUE(Links(Folders.Desktop).empty());
    EXPECT_TRUE(Links(Folders.Programs).empty()) << "an administrator gets no Uninstall shortcut";
}

// Without IsAdmin the values go under HKEY_CURRENT_USER. With no call-back the shortcuts get empty
// arguments.
TEST_F(Deployment, FreshByAUserWithoutRights) {
    T_DeployChoice c;
    c.FullPath = Install;
    c.Options = ioDeployedOnly;
    c.Desktop = c.QuickLaunch = true;
    c.StartUp = true; // the start-up box of a user, without the tray
    const T_DeployResult r = Deploy(c, Source, {});
    ASSERT_TRUE(r.Installed);
    const std::string key = InstallRegistryKey(kApp);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, "InstallPath"), Install + "\\");
    EXPECT_EQ(RegDword(HKEY_CURRENT_USER, key, "Profile"), TodayNumber());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UninstallRegistryKey(kApp))) << "the uninstall entry needs rights";

    EXPECT_EQ(Links(Folders.Desktop).at("Tolvane Test.lnk").Args, "");
    // Without the tray option the start-up link gets " /Startup", with its leading space.
    EXPECT_EQ(Links(Folders.StartUp).at("Tolvane Test.lnk").Args, " /Startup");
    EXPECT_EQ(Links(Folders.QuickLaunch).size(), 1u);
    const auto programs = Links(Folders.Programs);
    ASSERT_EQ(programs.size(), 1u) << "only the Uninstall shortcut: the start menu box was not ticked";
    EXPECT_EQ(programs.at("Uninstall Tolvane Test.lnk").Target, Target);
    // The user's Uninstall link runs the installed program with " /uninstall".
    EXPECT_EQ(programs.at("Uninstall Tolvane Test.lnk").Args, " /uninstall");
    EXPECT_TRUE(Links(Folders.CommonDesktop).empty());
}

// UpgradePath makes this an upgrade: the program file is replaced, but no registry value is
// written, the existing data file and desktop link stay, and the call-back runs with mode 5.
TEST_F(Deployment, UpgradeKeepsShortcutsDataAndRegistry) {
    ForceDirectories(Install);
    ts::WriteFile(Target, "the older program");
    ts::WriteFile(Install + "\\Tolvane.dat", "the player's settings");
    ASSERT_TRUE(CreateShortCut(Folders.Desktop + "\\Tolvane Test.lnk", "C:\\elsewhere\\Tolvane.exe", "C:\\elsewhere",
                               "/keep", "mine"));
    T_DeployChoice c;
    // FullPath ends in a backslash here, and the recorded path below keeps it.
    c.FullPath = Install + "\\";
    c.UpgradePath = Install + "\\";
    c.Options = ioDeployedOnly;
    c.IsAdmin = true;
    c.Desktop = c.StartMenu = true;
    const T_DeployResult r = Deploy(c, Source, Recorder());
    ASSERT_TRUE(r.Installed);
    EXPECT_EQ(FileCompareTimeAndSize(Source, Target), fcSame) << "the program file is replaced";
    EXPECT_EQ(ts::ReadFile(Install + "\\Tolvane.dat"), "the player's settings") << "an existing data file stays";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, InstallRegistryKey(kApp))) << "an upgrade writes no registry value";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UninstallRegistryKey(kApp)));
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0], "5 " + Install + "\\ | " + Target + " | ");
    EXPECT_EQ(Links(Folders.Desktop).at("Tolvane Test.lnk").Args, "/keep") << "an existing shortcut is left alone";
    // The start menu link did not exist before the upgrade, so it is created.
    EXPECT_EQ(Links(Folders.Programs).at("Tolvane Test.lnk").Target, Target);
}

// A file stands at the install path, so the folder cannot be made and the copy fails before
// anything else is done.
TEST_F(Deployment, CopyFailureStopsEverything) {
    ForceDirectories(Root + "pf\\Parvex");
    ts::WriteFile(Install, "a file where the folder should be");
    T_DeployChoice c;
    c.FullPath = Install;
    c.IsAdmin = c.Desktop = true;
    TBoxes boxes;
    const T_DeployResult r = Deploy(c, Source, Recorder());
    EXPECT_FALSE(r.Installed);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    // rfind with position 0 checks that the text begins with "Error ".
    EXPECT_EQ(boxes.Shown[0].Text.rfind("Error ", 0), 0u) << boxes.Shown[0].Text;
    EXPECT_NE(boxes.Shown[0].Text.find(", installation aborted"), std::string::npos) << boxes.Shown[0].Text;
    // MB_ICONMASK isolates the icon bits of the box's flags.
    EXPECT_EQ(boxes.Shown[0].Flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_TRUE(Calls.empty());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, InstallRegistryKey(kApp)));
    EXPECT_TRUE(Links(Folders.Desktop).empty());
}

// Deploy is given the target itself as its source, so only the resource files are written.
// ioNoShortCuts outweighs the Desktop and StartMenu choices.
TEST_F(Deployment, FromItsOwnFolderAndWithoutShortcuts) {
    ForceDirectories(Install);
    ASSERT_TRUE(CopyFileA(Source.c_str(), Target.c_str(), FALSE));
    T_DeployChoice c;
    c.FullPath = Install;
    c.Options = ioNoShortCuts;
    c.IsAdmin = c.Desktop = c.StartMenu = true;
    const T_DeployResult r = Deploy(c, Target, {});
    ASSERT_TRUE(r.Installed);
    EXPECT_TRUE(ts::FileExists(Install + "\\Tolvane.chm")) << "only the resource files are written";
    EXPECT_TRUE(Links(Folders.Desktop).empty());
    EXPECT_TRUE(Links(Folders.CommonDesktop).empty());
    EXPECT_TRUE(Links(Folders.Programs).empty());
}

TEST_F(Deployment, ShortcutsReadAndSetForThePreferences) {
    T_AppShortCutsRec none = ReadAppShortCuts(true, true);
    EXPECT_FALSE(none.DesktopExists || none.StartMenuExists || none.StartUpExists || none.StartUpTrayExists ||
                 none.QuickLaunchExists);
    // With every shortcut folder present, each of these options is offered.
    EXPECT_TRUE(none.QuickLaunchEnabled);
    EXPECT_TRUE(none.StartUpEnabled);
    EXPECT_TRUE(none.StartUpTrayEnabled);

    T_AppShortCutsRec want = none;
    want.DesktopExists = want.StartUpExists = want.StartUpTrayExists = true;
    // The third argument is false here, so the links go to the user's own folders.
    EXPECT_TRUE(SetAppShortCuts(none, want, false));
    EXPECT_EQ(Links(Folders.StartUp).at("Tolvane Test.lnk").Args, " /StartupTray");
    EXPECT_EQ(ReadAppShortCuts(true, true), want);

    // The tray choice changed: the start-up shortcut is made again without it.
    T_AppShortCutsRec plain = want;
    plain.StartUpTrayExists = false;
    // Only the tray choice changed between the two records, yet the link is rewritten with the new
    // argument.
    EXPECT_TRUE(SetAppShortCuts(want, plain, false));
    EXPECT_EQ(Links(Folders.StartUp).at("Tolvane Test.lnk").Args, " /Startup");
    EXPECT_EQ(ReadAppShortCuts(true, true), plain);

    // For all users, then everything removed again (from the common folders too).
    T_AppShortCutsRec menu = plain;
    menu.StartMenuExists = true;
    // With true as the third argument, the start menu link goes to the common programs folder.
    EXPECT_TRUE(SetAppShortCuts(plain, menu, true));
    EXPECT_EQ(Links(Folders.CommonPrograms).size(), 1u);
    // The common link is found with both arguments false as well.
    EXPECT_EQ(ReadAppShortCuts(false, false).StartMenuExists, true);
    EXPECT_TRUE(SetAppShortCuts(menu, none, false));
    EXPECT_EQ(ReadAppShortCuts(true, true), none);
    EXPECT_TRUE(Links(Folders.CommonPrograms).empty());

    // Without a quick-launch folder nothing of it is offered.
    RemoveDirectoryA(Folders.QuickLaunch.c_str());
    // Once the quick-launch folder is removed, that option is no longer offered.
    EXPECT_FALSE(ReadAppShortCuts(false, false).QuickLaunchEnabled);
}

namespace {

// An installation of "Tolvane Test" in a folder of the test's own, and the per-user data of two profiles.
class Uninstall : public Deployment {
protected:
    // The per-user data paths come from Env, which SetAppFilesEnvironment installs. The program
    // file, the registry entries and the shortcuts are laid out the way a deployment would leave
    // them.
    void SetUp() override {
        Deployment::SetUp();
        Env.ExeName = "TolvaneTest";
        Env.ExeFolderPath = Install + "\\";
        Env.Administrator = true;
        char user[257] = {};
        DWORD n = sizeof user;
        GetUserNameA(user, &n);
        // The profiles lie where no folder of the real user's path precedes them: the user's name must be found
        // in the data path only as the profile's folder.
        Profiles = "C:\\tolvane-test-profiles-" + std::to_string(GetCurrentProcessId()) + "\\";
        // The profile root carries the process id so that runs at the same time do not share it.
        // Mine is this user's data path and Other is another user's.
        Mine = Profiles + user + "\\AppData\\Local\\Parvex\\";
        Other = Profiles + "someone\\AppData\\Local\\Parvex\\";
        Env.ApplicationUserDataPath = Mine;
        // Env is a member of the fixture; TearDown resets the pointer before the fixture goes
        // away.
        SetAppFilesEnvironment(&Env);

        // The installed program file is, for the script, the running program's file name in the install folder.
        ForceDirectories(Install);
        const std::string program = Install + "\\" + OwnFileName();
        ts::WriteFile(program, "the program file as the script sees it");
        // The install folder's files are named after Env.ExeName, one of each extension the
        // uninstaller is expected to remove.
        for (const char* ext : {".chm", ".hlp", ".cnt", ".gid", ".dat", ".~da"})
            ts::WriteFile(Install + "\\TolvaneTest" + ext, "x");
        // With true, the machine-wide entry is written, which NothingRemoved checks.
        WriteInstallRegistry(kApp, program, true);
        WriteInstallRegistry(kApp, program, false); // a simple installation of the same user too
        // Links go to seven of the eight folders; the common quick-launch folder is left empty.
        for (std::string* f : {&Folders.Desktop, &Folders.CommonDesktop, &Folders.Programs, &Folders.CommonPrograms,
                               &Folders.StartUp, &Folders.QuickLaunch, &Folders.CommonStartUp})
            CreateShortCut(ShortCutFile(*f, kApp), program, Install, "", "");
        // The per-user Uninstall link, as Deploy makes it for a user without rights.
        CreateShortCut(Folders.Programs + "\\Uninstall " + kApp + ".lnk", program, Install, " /uninstall", "");

        ForceDirectories(Mine + "TolvaneTest");
        ts::WriteFile(Mine + "TolvaneTest\\cache.bin", "x");
        // Lumigrade.dat belongs to another product and must survive in this user's company folder.
        for (const char* f : {"TolvaneTest.dat", "TolvaneTest.~da", "TolvaneTest.dat.damaged", "Lumigrade.dat"})
            ts::WriteFile(Mine + f, "x");
        ForceDirectories(Other + "TolvaneTest");
        ts::WriteFile(Other + "TolvaneTest\\cache.bin", "x");
        ts::WriteFile(Other + "TolvaneTest.dat", "x");

        // Two files outside the install folder, which the call-back names as extra files for the
        // script to delete.
        Extra = ts::MakeTempDir();
        ts::WriteFile(Extra + "one.log", "1");
        ts::WriteFile(Extra + "two.log", "2");
    }
    void TearDown() override {
        SetAppFilesEnvironment(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(Profiles, ec);
        Deployment::TearDown();
    }

    // Answers mode 2 with Mode2 and every other mode with true. In mode 3 it hands over the extra
    // files as a comma-and-space separated list.
    T_InstallCallBack Answering(bool Mode2) {
        return [this, Mode2](uint8_t Mode, T_InstallCallBackArgs& A) {
            Calls.push_back(std::to_string(Mode) + " " + A.Path + " | " + A.FileName);
            if (Mode == 3) A.ExtraFiles = Extra + "one.log, " + Extra + "two.log";
            return Mode == 2 ? Mode2 : true;
        };
    }
    // Checks one item of each kind: the registry key, an install file, a shortcut and user data.
    bool NothingRemoved() {
        return KeyExists(HKEY_LOCAL_MACHINE, InstallRegistryKey(kApp)) && ts::FileExists(Install + "\\TolvaneTest.chm") &&
               ts::FileExists(Folders.Desktop + "\\Tolvane Test.lnk") && ts::FileExists(Mine + "TolvaneTest.dat");
    }

    TAppFilesEnvironment Env;
    std::string Profiles, Mine, Other, Extra;
};

} // namespace

TEST_F(Uninstall, CancelledNothingRemoved) {
    {
        // The box shown is answered with Cancel.
        TBoxes boxes({idCancel});
        UninstallApplication(Install + "\\", Answering(true));
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Title, "Confirm Uninstall");
        EXPECT_EQ(boxes.Shown[0].Text, "About to uninstall Tolvane Test from " + Install);
        // The low four bits of the flags hold the button set.
        EXPECT_EQ(boxes.Shown[0].Flags & 0x0F, static_cast<uint32_t>(MB_OKCANCEL));
        EXPECT_TRUE(NothingRemoved());
    }
    {
        TBoxes boxes;
        // With Mode2 false, the call-back refuses before any box is shown.
        UninstallApplication(Install + "\\", Answering(false));
        EXPECT_TRUE(boxes.Shown.empty()) << "the call-back said no before anything was asked";
        EXPECT_TRUE(NothingRemoved());
    }
    // Both runs called mode 2 with the install folder and the program's path inside it.
    EXPECT_EQ(Calls, (std::vector<std::string>{"2 " + Install + "\\ | " + Install + "\\" + OwnFileName(),
                                               "2 " + Install + "\\ | " + Install + "\\" + OwnFileName()}));
}

TEST_F(Uninstall, EverythingRemovedAndTheScriptTakesTheFolder) {
    // Another product of the company keeps the company key of the user.
    HKEY other;
    // This key under the company key of the user must outlive the uninstall.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Parvex\\Lumigrade", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &other, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(other);
    TBoxes boxes({idOK});
    UninstallApplication(Install + "\\", Answering(true));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    ASSERT_EQ(Calls.size(), 2u);
    // After the confirmation, the second call is mode 3.
    EXPECT_EQ(Calls[1].substr(0, 2), "3 ");

    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, InstallRegistryKey(kApp)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UninstallRegistryKey(kApp)));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, InstallRegistryKey(kApp)));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Parvex\\Lumigrade"));
    // RegDeleteKeyA deletes only keys without subkeys, so the child key goes first.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Parvex\\Lumigrade");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Parvex");

    for (const std::string& f : {Folders.Desktop, Folders.CommonDesktop, Folders.Programs, Folders.CommonPrograms,
                                 Folders.StartUp, Folders.CommonStartUp, Folders.QuickLaunch})
        EXPECT_TRUE(Links(f).empty()) << f;
    for (const char* ext : {".chm", ".hlp", ".cnt", ".gid", ".dat", ".~da"})
        EXPECT_FALSE(ts::FileExists(Install + "\\TolvaneTest" + ext)) << ext;

    // The data of every profile; another product's file keeps this user's company folder.
    EXPECT_FALSE(ts::FileExists(Mine + "TolvaneTest"));
    for (const char* f : {"TolvaneTest.dat", "TolvaneTest.~da", "TolvaneTest.dat.damaged"})
        EXPECT_FALSE(ts::FileExists(Mine + f)) << f;
    EXPECT_TRUE(ts::FileExists(Mine + "Lumigrade.dat"));
    // The other profile's company folder held only this application's data, so it is removed as a
    // whole.
    EXPECT_FALSE(ts::FileExists(Other)) << "the other profile's company folder had nothing else";

    // The script: the program file, the extra files, the install folder and the company folder above it, itself.
    const std::string script = TemporaryFolder() + "i_uninst.bat";
    // The script runs apart from the test, so the test polls for up to 30 seconds until the
    // company folder above the install folder is gone.
    ASSERT_TRUE(ts::PumpUntil([&] { return !ts::FileExists(Root + "pf\\Parvex"); }, 30000))
        << "still there: " << Install;
    EXPECT_FALSE(ts::FileExists(Extra + "one.log"));
    EXPECT_FALSE(ts::FileExists(Extra + "two.log"));
    // The folder above the company folder stays.
    EXPECT_TRUE(ts::FileExists(Root + "pf")) << "only the company folder above the install folder goes";
    EXPECT_TRUE(ts::PumpUntil([&] { return !ts::FileExists(script); }, 10000)) << "the script deletes itself";
}

// The file is opened with FILE_SHARE_READ only, so it cannot be deleted while this handle is open.
TEST(UninstallScript, WaitsForTheProgramToEnd) {
    // The program file is held open the way a running program holds it; the script deletes it once it is let go.
    const std::string dir = ts::MakeTempDir() + "Tolvane\\";
    ForceDirectories(dir);
    ts::WriteFile(dir + "Held.exe", "running");
    HANDLE held = CreateFileA((dir + "Held.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // A non-empty result means the script was started.
    ASSERT_FALSE(StartUninstallScript(dir, "Held.exe", {}).empty());
    Sleep(1500); // held while the script tries, about once a second
    EXPECT_TRUE(ts::FileExists(dir + "Held.exe")) << "not while the program runs";
    CloseHandle(held);
    // Once the handle is closed, the script removes the file and then its folder.
    EXPECT_TRUE(ts::PumpUntil([&] { return !ts::FileExists(dir); }, 30000)) << "gone once the program has ended";
}
