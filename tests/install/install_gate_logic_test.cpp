// The install gate's decision over a table of what the system tells and what the user answers. Under Wine the
// user is always an elevated administrator, so the branches for users without rights are covered here.
#include "install/install_gate_logic.h"

#include <gtest/gtest.h>

#include <map>

using namespace rv;

namespace {

const std::string kInstalled = "C:\\Program Files\\Parvex\\Tolvane\\";
const std::string kDownload = "C:\\Users\\alice\\Downloads\\";

// What the system tells, and everything the gate did, in order.
class TFakeHost : public T_InstallGateHost {
public:
    // When this is true and the call's options include ioDeployedOnly, the gate returns at once
    // without touching the host.
    bool DevBuild = false;
    // The default command line is the quoted program path alone, with no parameters.
    std::string Line = "\"" + kDownload + "Tolvane.exe\"";
    bool Admin = true;
    std::string AllUsersPath, UserPath;
    // By default the program runs from the download folder, so it is not the installed copy.
    std::string Exe = kDownload + "Tolvane.exe";
    bool CdRom = false;
    // FileExists reports whether a key is present, so a file is found only if the gate asks for
    // exactly the stored string, such as kInstalled + "Tolvane.exe".
    std::map<std::string, std::string> Versions; // files that exist, with their versions
    // Returned for every pair of files, whatever the gate passes.
    uint16_t Compare = fcSame;
    bool Ignore = false;      // the answer to Cancel / Ignore
    bool CallBackOk = true;   // the answer of call-back mode 4
    std::vector<std::string> Log;

    bool IsDevelopmentBuild() override { return DevBuild; }
    void RequestIncBasePriorityPrivilege() override { Log.push_back("privilege"); }
    std::string CommandLine() override { return Line; }
    bool IsAdmin() override { return Admin; }
    std::string RegReadInstallPath(bool AllUsers) override { return AllUsers ? AllUsersPath : UserPath; }
    std::string RunningExePath() override { return Exe; }
    bool IsOnCdRom(const std::string&) override { return CdRom; }
    bool FileExists(const std::string& F) override { return Versions.count(F) > 0; }
    std::string ExeVersion(const std::string& F) override {
        if (F == Exe) return Versions.count(F) ? Versions[F] : "01.02.00.04";
        return Versions.count(F) ? Versions[F] : "";
    }
    uint16_t FileCompareTimeAndSize(const std::string&, const std::string&) override { return Compare; }
    void ErrorBox(const std::string& T) override { Log.push_back("error: " + T); }
    void WarningBox(const std::string& Title, const std::string& T) override {
        Log.push_back("warning " + Title + ": " + T);
    }
    bool AskCancelIgnore(const std::string& T) override {
        Log.push_back("ask: " + T);
        return Ignore;
    }
    bool UpgradeCallBack(const std::string& F) override {
        Log.push_back("callback 4 " + F);
        return CallBackOk;
    }
    void Uninstall(const std::string& P) override { Log.push_back("uninstall " + P); }
    // The brackets make an install with no folder given show up as "install []".
    void DoInstall(const std::string& U) override { Log.push_back("install [" + U + "]"); }
    void StartInstalledCopy(const std::string& E, const std::string& P) override {
        Log.push_back("start " + E + " [" + P + "]");
    }

    // The log without the privilege request, which every decision past the development check makes.
    std::vector<std::string> Actions() const {
        std::vector<std::string> a;
        for (const auto& l : Log)
            if (l != "privilege") a.push_back(l);
        return a;
    }
};

using Lines = std::vector<std::string>;

} // namespace

TEST(InstallGate, DevelopmentBuildAndNoInstallSkipEverything) {
    TFakeHost h;
    h.DevBuild = true;
    h.Admin = false;
    // A development build with ioDeployedOnly runs as it is, even for a user without rights.
    EXPECT_TRUE(DecideInstallation("Tolvane", ioDeployedOnly, h));
    EXPECT_TRUE(h.Log.empty()) << "returns before anything else";

    TFakeHost nodpr;
    nodpr.DevBuild = true; // without the option bit the ".dpr" file means nothing
    EXPECT_FALSE(DecideInstallation("Tolvane", 0, nodpr));
    // Without the bit the decision goes on as usual: an administrator with nothing installed gets
    // a fresh install, and the call returns false.
    EXPECT_EQ(nodpr.Actions(), Lines{"install []"});

    TFakeHost ni;
    ni.Line += " /NoInstall";
    ni.AllUsersPath = kInstalled;
    EXPECT_TRUE(DecideInstallation("Tolvane", ioDeployedOnly, ni));
    // Log rather than Actions: only the privilege request is made before /NoInstall lets the
    // program run, even with an installation registered.
    EXPECT_EQ(ni.Log, Lines{"privilege"});
}

TEST(InstallGate, Administrator) {
    const std::string installedExe = kInstalled + "Tolvane.exe";
    const struct {
        const char* Name;
        std::function<void(TFakeHost&)> Setup;
        bool Runs;
        Lines Actions;
    } cases[] = {
        {"nothing installed: install", [](TFakeHost&) {}, false, {"install []"}},
        {"uninstall as the only parameter",
         [](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             // The switch as the only parameter uninstalls the registered folder.
             h.Line += " /uninstall";
         },
         false, {"uninstall " + kInstalled}},
        {"uninstall with a second parameter is no uninstall: the installed copy runs",
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             h.Exe = installedExe;
             // Two parameters are not an uninstall command, and since the program runs from the
             // registered folder it simply runs.
             h.Line = "\"" + installedExe + "\" /uninstall now";
         },
         true, {}},
        {"uninstall with nothing installed installs nothing",
         [](TFakeHost& h) { h.Line += " /UNINSTALL"; }, false, {}},
        {"the installed copy from its own folder runs",
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             // A lower-case path still counts as the registered folder, because folder names are
             // compared without regard to letter case.
             h.Exe = "c:\\program files\\parvex\\tolvane\\Tolvane.exe";
         },
         true, {}},
        {"registered but the program file is gone: install afresh",
         [](TFakeHost& h) { h.AllUsersPath = kInstalled; }, false, {"install []"}},
        {"a newer version is installed: Version Mixup",
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             h.Versions[installedExe] = "01.02.00.05";
         },
         false,
         {"warning Version Mixup: A more recent version of Tolvane is installed.  \rYou must uninstall the newer "
          "version before this version may be installed."}},
        {"same version, this file not newer: run where it is",
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             h.Versions[installedExe] = "01.02.00.04";
             // Equal versions and this file older by time than the installed one, so it runs where
             // it is.
             h.Compare = fcAOlder;
         },
         true, {}},
        {"same version, same file, from a CD-ROM: start the installed copy",
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             h.Versions[installedExe] = "01.02.00.04";
             h.CdRom = true;
             // The installed copy is started with everything after the program path, and the
             // CD-ROM copy ends.
             h.Line += " /StartupTray x";
         },
         false, {"start " + installedExe + " [/StartupTray x]"}},
        {"same version, this file newer: upgrade",
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             h.Versions[installedExe] = "01.02.00.04";
             // Equal versions but this file newer: call-back mode 4 runs on the registered folder,
             // then an install is made into it.
             h.Compare = fcANewer;
         },
         false, {"callback 4 " + kInstalled, "install [" + kInstalled + "]"}},
        {"older version installed: upgrade",
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             h.Versions[installedExe] = "01.01.09.99";
         },
         false, {"callback 4 " + kInstalled, "install [" + kInstalled + "]"}},
        {"older version installed, the call-back declines: nothing",
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             h.Versions[installedExe] = "01.01.09.99";
             // When the call-back fails, no install is made.
             h.CallBackOk = false;
         },
         false, {"callback 4 " + kInstalled}},
        {"an installed file without version is older",
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             // An empty version counts as older than the running 01.02.00.04.
             h.Versions[installedExe] = "";
         },
         false, {"callback 4 " + kInstalled, "install [" + kInstalled + "]"}},
    };
    for (const auto& c : cases) {
        TFakeHost h;
        // A fresh host is used for each case, so no log entry or setting carries over.
        c.Setup(h);
        EXPECT_EQ(DecideInstallation("Tolvane", ioDeployedOnly, h), c.Runs) << c.Name;
        EXPECT_EQ(h.Actions(), c.Actions) << c.Name;
    }
}

TEST(InstallGate, UserWithoutRights) {
    const std::string installedExe = kInstalled + "Tolvane.exe";
    const std::string userInstalled = "C:\\Parvex\\Tolvane\\";
    const std::string question = SimpleInstallQuestion("Tolvane");
    // The text names the installed file's version from the cases below and the running program's
    // default version.
    const std::string upgradeText =
        "Administrator rights is required to upgrade the older version of Tolvane(01.01.00.00) that is currently "
        "installed to ver 01.02.00.04";
    const struct {
        const char* Name;
        uint8_t Options;
        std::function<void(TFakeHost&)> Setup;
        bool Runs;
        Lines Actions;
    } cases[] = {
        {"all-users installation, uninstall: refused", ioDeployedOnly,
         [](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             // Without rights an all-users installation cannot be uninstalled, which gives an
             // error and false.
             h.Line += " /uninstall";
         },
         false, {"error: You require Administrator rights to uninstall Tolvane"}},
        {"all-users installation, from a CD-ROM: refused", ioDeployedOnly,
         [](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             h.CdRom = true;
         },
         false, {"error: Administrator rights required"}},
        {"all-users installation, program file gone: nothing installed", ioDeployedOnly,
         [](TFakeHost& h) { h.AllUsersPath = kInstalled; }, false, {}},
        {"all-users installation, same version: run here", ioDeployedOnly,
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             h.Versions[installedExe] = "01.02.00.04";
         },
         true, {}},
        {"all-users installation, older: ask, Ignore runs from here", ioDeployedOnly,
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             h.Versions[installedExe] = "01.01.00.00";
             // Ignore means this newer version runs from its current folder, so the call returns
             // true.
             h.Ignore = true;
         },
         true, {"ask: " + upgradeText + "\rSelect cancel to exit now.  Select Ignore to run this new version from the "
                                        "current folder."}},
        {"all-users installation, older: ask, Cancel ends", ioDeployedOnly,
         [&](TFakeHost& h) {
             h.AllUsersPath = kInstalled;
             h.Versions[installedExe] = "01.01.00.00";
         },
         false, {"ask: " + upgradeText + "\rSelect cancel to exit now.  Select Ignore to run this new version from the "
                                         "current folder."}},
        {"all-users installation, older, administrators only: an error", ioDeployedOnly | ioAdminInstallOnly,
         [&](TFakeHost& h) {
             // With ioAdminInstallOnly the same text becomes an error, and no choice is offered.
             h.AllUsersPath = kInstalled;
             h.Versions[installedExe] = "01.01.00.00";
         },
         false, {"error: " + upgradeText}},
        {"nothing installed, administrators only", ioAdminInstallOnly, [](TFakeHost&) {}, false,
         {"error: Tolvane is not installed.  An Administrator is required to perform the install"}},
        {"nothing installed: the simple installation declined", ioDeployedOnly, [](TFakeHost&) {}, false,
         {"ask: " + question}},
        {"nothing installed: the simple installation accepted", ioDeployedOnly,
         [](TFakeHost& h) { h.Ignore = true; }, false, {"ask: " + question, "install []"}},
        {"own installation, uninstall", ioDeployedOnly,
         [&](TFakeHost& h) {
             h.UserPath = userInstalled;
             // An installation registered for this user alone can be uninstalled without rights.
             h.Line += " /Uninstall";
         },
         false, {"uninstall " + userInstalled}},
        {"own installation from its folder runs", ioDeployedOnly,
         [&](TFakeHost& h) {
             h.UserPath = userInstalled;
             h.Exe = userInstalled + "Tolvane.exe";
         },
         true, {}},
        {"own installation, older: upgraded without asking", ioDeployedOnly,
         [&](TFakeHost& h) {
             h.UserPath = userInstalled;
             // The user's own older installation is upgraded through the call-back, without the
             // question that is asked for all-users installations.
             h.Versions[userInstalled + "Tolvane.exe"] = "01.01.00.00";
         },
         false, {"callback 4 " + userInstalled, "install [" + userInstalled + "]"}},
        {"own installation, newer: Version Mixup", ioDeployedOnly,
         [&](TFakeHost& h) {
             h.UserPath = userInstalled;
             h.Versions[userInstalled + "Tolvane.exe"] = "09.00.00.00";
         },
         false,
         {"warning Version Mixup: A more recent version of Tolvane is installed.  \rYou must uninstall the newer "
          "version before this version may be installed."}},
        {"own installation, program file gone: install afresh", ioDeployedOnly,
         [&](TFakeHost& h) { h.UserPath = userInstalled; }, false, {"install []"}},
    };
    for (const auto& c : cases) {
        TFakeHost h;
        // This is set before Setup, so a case could still give the user rights; none does.
        h.Admin = false;
        c.Setup(h);
        EXPECT_EQ(DecideInstallation("Tolvane", c.Options, h), c.Runs) << c.Name;
        EXPECT_EQ(h.Actions(), c.Actions) << c.Name;
    }
}

TEST(InstallGate, ApplicationNameInEveryText) {
    // The application name passed in is the only part that changes in each text.
    EXPECT_EQ(SimpleInstallQuestion("Lumigrade"),
              "Install error: Administrator rights is required for proper installation of Lumigrade.\rA simple install "
              "is possible but some application features, shortcuts or file associations may not work\rSelect cancel "
              "to exit now, select ignore to continue with a simple installation.");
    EXPECT_EQ(UninstallNeedsAdminText("Lumigrade"), "You require Administrator rights to uninstall Lumigrade");
    EXPECT_EQ(VersionMixupText("Lumigrade"),
              "A more recent version of Lumigrade is installed.  \rYou must uninstall the newer version before this "
              "version may be installed.");
}
