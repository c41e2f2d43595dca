// The installation wizard driven from inside: pages and page moves, the agreement, the folders, the boxes the
// options offer, an upgrade, the consent panel, the cancel question, and a whole installation through Finished.
#include "foundation/message_box.h"
#include "install/app_shortcuts.h"
#include "install/install_files.h"
#include "install/install_gate_logic.h"
#include "install/install_wizard.h"
#include "install/installer_ids.h"
#include "install/uninstall.h"
#include "stream/app_files.h"
#include "tests/install/install_test_support.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <shlobj.h>

using namespace rv;
using namespace install_test;
namespace ts = testing_support;

namespace {

// Used as the application name, the shortcut name and the registry entry that SetUp and TearDown
// delete.
const std::string kApp = "Tolvane Test";

// Reads the control's own WS_VISIBLE bit rather than calling IsWindowVisible, so a control on a
// page that is not showing still counts as shown.
bool Shown(HWND C) { return (GetWindowLongA(C, GWL_STYLE) & WS_VISIBLE) != 0; }
bool Ticked(HWND C) { return SendMessageA(C, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Tick(HWND C, bool On) {
    // As a click would: the box changes, then its parent hears of it.
    SendMessageA(C, BM_SETCHECK, On ? BST_CHECKED : BST_UNCHECKED, 0);
    // The wizard reacts to BN_CLICKED with the control's id and handle, as it would to a real
    // click; for example, the tray box is enabled this way.
    SendMessageA(GetParent(C), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(C), BN_CLICKED), reinterpret_cast<LPARAM>(C));
}
std::string Text(HWND C) {
    // Text beyond 4095 characters is cut; the agreement check only looks near its beginning.
    char buf[4096] = {};
    GetWindowTextA(C, buf, sizeof buf);
    return buf;
}

class Wizard : public ::testing::Test {
protected:
    // Shortcut folders are moved into a fresh temporary root and the install registry entry is
    // deleted, so each test starts as a first installation and touches no real desktop or menu.
    void SetUp() override {
        SetApplicationNames(kApp, "Tolvane Test installs a test");
        Root = ts::MakeTempDir();
        Folders.Desktop = Root + "desktop";
        Folders.Programs = Root + "programs";
        Folders.StartUp = Root + "startup";
        // Left uncreated, so the quick-launch box stays hidden unless a test calls
        // ForceDirectories on it first.
        Folders.QuickLaunch = Root + "quick_launch"; // missing unless a test makes it
        for (const std::string& f : {Folders.Desktop, Folders.Programs, Folders.StartUp}) ForceDirectories(f);
        SetShortCutFolders(&Folders);
        DeleteInstallRegistry(kApp);
        // Cleared so that FinishedInstallsAndCloses can tell whether the wizard set it.
        LaunchApplication() = false;
    }
    void TearDown() override {
        // Null replaces the pointer to the fixture's folders, which end with the fixture.
        SetShortCutFolders(nullptr);
        DeleteInstallRegistry(kApp);
    }

    // A call-back that puts a frame of its own on the Sponsor page when the wizard has been built.
    T_InstallCallBack Sponsoring() {
        // Modes records every mode the call-back receives; mode 0 with a wizard is when the frame
        // is added, and true is returned for every mode.
        return [this](uint8_t Mode, T_InstallCallBackArgs& A) {
            Modes.push_back(Mode);
            if (Mode == 0 && A.Wizard) {
                // Made without WS_VISIBLE as a child of the Sponsor page, so the wizard decides
                // when it shows.
                HWND frame = CreateWindowExA(0, "STATIC", "A sponsor", WS_CHILD, 0, 0, 10, 10,
                                             A.Wizard->Page(tsSponsor), nullptr, GetModuleHandleA(nullptr), nullptr);
                A.Wizard->ConfigureSponsorAdd(frame);
            }
            return true;
        };
    }

    std::string Root;
    T_ShortCutFolders Folders;
    std::vector<int> Modes;
};

} // namespace

TEST_F(Wizard, FreshInstallationPagesAndFolders) {
    // An empty upgrade path makes this a fresh installation.
    TF_Install install(Sponsoring(), "", ioDeployedOnly);
    ASSERT_TRUE(install.CreateInstallDialogs());
    TF_InstallDialogs& w = *install.Wizard();
    EXPECT_EQ(Text(install.Handle()), "Installer");
    // Building the dialogs calls the call-back once, with mode 0.
    EXPECT_EQ(Modes, std::vector<int>{0});
    EXPECT_EQ(w.InstallIndex, tsWelcome);
    EXPECT_EQ(Text(w.Control(IDC_L_WELCOME)), "Welcome to the Tolvane Test ver " + ReadExeVersion({}, false));
    EXPECT_EQ(Text(w.Control(IDC_L_PURPOSE)), "Tolvane Test installs a test.  Version " + ReadExeVersion({}, false));
    EXPECT_EQ(Text(GetDlgItem(install.Handle(), IDC_L_COMPANYTEXT)), "Parvex Technologies  ");
    EXPECT_EQ(Text(GetDlgItem(install.Handle(), IDC_L_PROGDESC)), kApp);
    EXPECT_NE(Text(w.Control(IDC_M_LICENSE)).find("TOLVANE LICENSE AGREEMENT\r\n\r\nPlease read"), std::string::npos)
        << "the agreement, one line per line of its text";
    // On the first page only Next is offered.
    EXPECT_FALSE(Shown(w.Control(IDC_B_BACK)));
    EXPECT_TRUE(Shown(w.Control(IDC_B_NEXT)));
    EXPECT_FALSE(Shown(w.Control(IDC_B_FINISHED)));

    w.NextPage();
    EXPECT_EQ(w.InstallIndex, tsSponsor) << "the call-back's frame shows the Sponsor page";
    EXPECT_TRUE(Shown(w.Control(IDC_B_BACK)));
    w.NextPage();
    ASSERT_EQ(w.InstallIndex, tsLicense);
    {
        // The scope ends the hook before the consent box is ticked, so only the refusal box is
        // recorded.
        TBoxes boxes;
        w.NextPage();
        EXPECT_EQ(w.InstallIndex, tsLicense) << "not without consent";
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text,
                  "You must consent to the terms of the license agreement by ticking the acceptance check box");
    }
    Tick(w.Control(IDC_CB_ACCEPT), true);
    w.NextPage();
    // After the agreement comes the folder page directly, because the Application options page is
    // not visible with these options.
    ASSERT_EQ(w.InstallIndex, tsDestFolder) << "Application options stay hidden";

    const std::string pf = SpecialFolder(CSIDL_PROGRAM_FILES);
    EXPECT_EQ(w.MainFolderPath(), pf);
    EXPECT_EQ(w.SubFolderPath(), "Parvex\\Tolvane Test");
    EXPECT_EQ(w.FullInstallPath(), pf + "\\Parvex\\Tolvane Test");
    EXPECT_EQ(Text(w.Control(IDC_L_FOLDERSTATUS)), "Installation folder will be created");
    // In the source this is two backslashes before Games\Tolvane; both are dropped, so the full
    // path is pf\Games\Tolvane.
    w.SetSubFolderPath("\\\\Games\\Tolvane");
    EXPECT_EQ(w.FullInstallPath(), pf + "\\Games\\Tolvane") << "leading separators of the sub folder dropped";
    // Same puts the test program's own folder in the main field and empties the sub folder; that
    // folder exists, hence the status text.
    w.OnCommand(IDC_B_SAME, BN_CLICKED);
    EXPECT_EQ(w.MainFolderPath(), ExcludeTrailingBackslash(ts::ExeDir()));
    EXPECT_EQ(w.SubFolderPath(), "");
    EXPECT_EQ(w.FullInstallPath(), ExcludeTrailingBackslash(ts::ExeDir()));
    EXPECT_EQ(Text(w.Control(IDC_L_FOLDERSTATUS)), "Installation folder already exists");
    {
        TBoxes boxes;
        // A main folder without a drive makes Next show one box and stay on the folder page.
        w.SetMainFolderPath("Games");
        w.NextPage();
        EXPECT_EQ(w.InstallIndex, tsDestFolder) << "a folder without a drive is refused";
        EXPECT_EQ(boxes.Shown.size(), 1u);
    }
    // A valid folder under the temporary root is used for the rest of the test.
    w.SetMainFolderPath(Root + "pf");
    w.SetSubFolderPath("Parvex\\Tolvane Test");

    // Back walks the same pages backwards and stops at the first.
    w.PrevPage();
    EXPECT_EQ(w.InstallIndex, tsLicense);
    // From the folder page, Back goes through License and Sponsor to Welcome, where a further Back
    // changes nothing.
    w.PrevPage();
    w.PrevPage();
    EXPECT_EQ(w.InstallIndex, tsWelcome);
    w.PrevPage();
    EXPECT_EQ(w.InstallIndex, tsWelcome);
    // Three Nexts go Welcome, Sponsor, License, folder page; License lets Next pass without a box
    // because the acceptance box is still ticked.
    for (int i = 0; i < 3; ++i) w.NextPage();
    ASSERT_EQ(w.InstallIndex, tsDestFolder) << "the consent stays given";

    w.NextPage();
    ASSERT_EQ(w.InstallIndex, tsShortcuts);
    EXPECT_TRUE(Shown(w.Control(IDC_CB_SC_DESKTOP)) && Ticked(w.Control(IDC_CB_SC_DESKTOP)));
    EXPECT_TRUE(Shown(w.Control(IDC_CB_SC_STARTMENU)) && Ticked(w.Control(IDC_CB_SC_STARTMENU)));
    EXPECT_FALSE(Shown(w.Control(IDC_CB_SC_STARTUPGROUP))) << "the launcher's options offer no start-up shortcut";
    EXPECT_FALSE(Shown(w.Control(IDC_CB_SC_STARTUPSYSTEMTRAY)));
    EXPECT_FALSE(Shown(w.Control(IDC_CB_SC_QUICKLAUNCH))) << "no quick-launch folder";
    // The all-users box depends on administrator rights: offered and ticked only with them.
    EXPECT_EQ(Shown(w.Control(IDC_CB_SC_ALLUSERS)), HasAdministratorPrivilege());
    EXPECT_EQ(Ticked(w.Control(IDC_CB_SC_ALLUSERS)), HasAdministratorPrivilege()) << "ticked when offered";

    w.NextPage();
    ASSERT_EQ(w.InstallIndex, tsReady);
    // On the last page Finished replaces Next and becomes the default button.
    EXPECT_FALSE(Shown(w.Control(IDC_B_NEXT)));
    EXPECT_TRUE(Shown(w.Control(IDC_B_FINISHED)));
    EXPECT_EQ(w.DefaultButton(), IDC_B_FINISHED);
    EXPECT_TRUE(Shown(w.Control(IDC_CB_LAUNCH)) && Ticked(w.Control(IDC_CB_LAUNCH)));
    EXPECT_NE(Text(w.Control(IDC_L_READYINFO)).find(Root + "pf\\Parvex\\Tolvane Test"), std::string::npos);
    // Choice gathers the folder and the box states; an empty UpgradePath marks a fresh
    // installation.
    const T_DeployChoice c = w.Choice();
    EXPECT_EQ(c.FullPath, Root + "pf\\Parvex\\Tolvane Test");
    EXPECT_TRUE(c.Desktop && c.StartMenu);
    EXPECT_FALSE(c.StartUp || c.StartUpTray || c.QuickLaunch);
    EXPECT_EQ(c.AllUsers, HasAdministratorPrivilege());
    EXPECT_TRUE(c.UpgradePath.empty());

    // The consent panel, when shown, must be ticked before Finished does anything.
    int performed = 0;
    // PerformInstallation is replaced so that Finish's call is only counted and nothing is
    // installed.
    w.PerformInstallation = [&] { ++performed; };
    w.ShowConsentPanel("Conditions of the test");
    {
        TBoxes boxes;
        w.Finish();
        EXPECT_EQ(performed, 0);
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, "Please read and agree to the displayed conditions");
    }
    Tick(w.Control(IDC_CB_CONSENT), true);
    // Once the consent box is ticked, Finish calls PerformInstallation exactly once.
    w.Finish();
    EXPECT_EQ(performed, 1);
}

TEST_F(Wizard, OptionsOfferBoxesAndPages) {
    // With the quick-launch folder present, its box is offered.
    ForceDirectories(Folders.QuickLaunch);
    {
        // Without a call-back there is no Sponsor page, and ioNoLaunch hides the launch box.
        TF_Install install({}, "", ioStartUpTrayOption | ioNoLaunch);
        ASSERT_TRUE(install.CreateInstallDialogs());
        TF_InstallDialogs& w = *install.Wizard();
        EXPECT_FALSE(w.PageVisible(tsSponsor)) << "no call-back, no sponsor";
        HWND group = w.Control(IDC_CB_SC_STARTUPGROUP), tray = w.Control(IDC_CB_SC_STARTUPSYSTEMTRAY);
        EXPECT_TRUE(Shown(group) && Shown(tray));
        EXPECT_TRUE(Shown(w.Control(IDC_CB_SC_QUICKLAUNCH)));
        // The tray box only makes sense with a start-up shortcut, so it follows the group box:
        // disabled until that is ticked, and unticked and disabled again with it.
        EXPECT_FALSE(IsWindowEnabled(tray)) << "no start-up shortcut yet";
        Tick(group, true);
        EXPECT_TRUE(IsWindowEnabled(tray));
        Tick(tray, true);
        Tick(group, false);
        EXPECT_FALSE(Ticked(tray)) << "unticking the start-up group unticks the tray";
        EXPECT_FALSE(IsWindowEnabled(tray));
        EXPECT_FALSE(Shown(w.Control(IDC_CB_LAUNCH)));
        EXPECT_FALSE(w.LaunchBox());
    }
    {
        TF_Install install({}, "", ioNoShortCuts);
        ASSERT_TRUE(install.CreateInstallDialogs());
        TF_InstallDialogs& w = *install.Wizard();
        EXPECT_FALSE(w.PageVisible(tsShortcuts));
        // GoToPage jumps straight to a page, so the Next that follows shows which page comes after
        // the folders.
        w.GoToPage(tsDestFolder);
        w.NextPage();
        EXPECT_EQ(w.InstallIndex, tsReady) << "no Shortcuts page";
        EXPECT_FALSE(Shown(w.Control(IDC_CB_LAUNCH)));
    }
    {
        // ioStartUpOption alone offers the start-up group without the tray box.
        TF_Install install({}, "", ioStartUpOption);
        ASSERT_TRUE(install.CreateInstallDialogs());
        EXPECT_TRUE(Shown(install.Wizard()->Control(IDC_CB_SC_STARTUPGROUP)));
        EXPECT_FALSE(Shown(install.Wizard()->Control(IDC_CB_SC_STARTUPSYSTEMTRAY)));
    }
}

TEST_F(Wizard, UpgradeShowsTheOldFolderAndTheExistingShortcuts) {
    // The old folder ends with a backslash, and only a desktop shortcut is made in it beforehand.
    const std::string old = Root + "Parvex\\Tolvane Test\\";
    ASSERT_TRUE(CreateShortCut(ShortCutFile(Folders.Desktop, kApp), old + "x.exe", old, "", ""));
    TF_Install install(Sponsoring(), old, ioDeployedOnly);
    ASSERT_TRUE(install.CreateInstallDialogs());
    TF_InstallDialogs& w = *install.Wizard();
    // An upgrade opens on the Upgrade page, with Welcome and the folder page hidden.
    EXPECT_EQ(w.InstallIndex, tsUpgrade);
    EXPECT_FALSE(w.PageVisible(tsWelcome));
    EXPECT_FALSE(w.PageVisible(tsDestFolder));
    EXPECT_EQ(GetParent(w.Control(IDC_L_WELCOME)), w.Page(tsUpgrade)) << "the welcome texts move to the Upgrade page";
    EXPECT_EQ(GetParent(w.Control(IDC_L_VISITLINK)), w.Page(tsUpgrade));
    // The label drops the trailing backslash, while FullInstallPath keeps the path as given, all
    // of it in the sub folder field and the main field empty.
    EXPECT_EQ(Text(w.Control(IDC_P_PREVINSTALL)), ExcludeTrailingBackslash(old));
    EXPECT_EQ(w.FullInstallPath(), old);
    EXPECT_EQ(w.MainFolderPath(), "");
    EXPECT_EQ(w.SubFolderPath(), old);
    // The shortcut boxes follow the shortcuts found: the desktop one exists, the start-menu one
    // does not.
    EXPECT_TRUE(Ticked(w.Control(IDC_CB_SC_DESKTOP)));
    EXPECT_FALSE(Ticked(w.Control(IDC_CB_SC_STARTMENU))) << "as the shortcuts are";
    // The Upgrade page is first here, so Back stays on it.
    w.PrevPage();
    EXPECT_EQ(w.InstallIndex, tsUpgrade);
    // Two Nexts go Upgrade, Sponsor, License.
    w.NextPage();
    w.NextPage();
    Tick(w.Control(IDC_CB_ACCEPT), true);
    w.NextPage();
    EXPECT_EQ(w.InstallIndex, tsShortcuts) << "no folder page on an upgrade";
    EXPECT_EQ(w.Choice().UpgradePath, old);
}

TEST_F(Wizard, CancelAsksToResume) {
    TF_Install install({}, "", ioDeployedOnly);
    ASSERT_TRUE(install.CreateInstallDialogs());
    {
        // WM_CLOSE is posted rather than sent, so the cancel question comes up while PumpUntil
        // dispatches messages, for at most 5000 ms; the box is answered Yes.
        TBoxes boxes({idYes});
        PostMessageA(install.Handle(), WM_CLOSE, 0, 0);
        ts::PumpUntil([&] { return !boxes.Shown.empty(); }, 5000);
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, "Installation cancelled.\rResume the installation process?");
        // The low four bits of the flags hold the button set.
        EXPECT_EQ(boxes.Shown[0].Flags & 0x0F, static_cast<uint32_t>(MB_YESNO));
        EXPECT_NE(install.Wizard()->Handle(), nullptr) << "Yes resumes";
    }
    {
        TBoxes boxes({idNo});
        // The second question comes from the Cancel command and is answered No, which ends the
        // wizard.
        install.Wizard()->OnCommand(IDCANCEL, BN_CLICKED);
        EXPECT_EQ(boxes.Shown.size(), 1u);
        install.RunUntilClosed();
        EXPECT_EQ(install.Handle(), nullptr) << "No closes the wizard and the installer";
    }
    EXPECT_FALSE(install.Result().Installed);
}

TEST_F(Wizard, FinishedInstallsAndCloses) {
    TF_Install install({}, "", ioDeployedOnly);
    ASSERT_TRUE(install.CreateInstallDialogs());
    TF_InstallDialogs& w = *install.Wizard();
    // GoToPage is used to set the fields page by page; the sub folder keeps its default, which
    // gives the target below.
    w.GoToPage(tsDestFolder);
    w.SetMainFolderPath(Root + "pf");
    w.GoToPage(tsShortcuts);
    // The all-users box is unticked whatever rights the test has.
    Tick(w.Control(IDC_CB_SC_ALLUSERS), false);
    w.GoToPage(tsReady);
    TBoxes boxes;
    // Posted IDOK stands for Enter; RunUntilClosed then pumps messages until the installation has
    // run and the window is gone.
    PostMessageA(install.Handle(), WM_COMMAND, IDOK, 0); // Enter presses Finished on the last page
    install.RunUntilClosed();
    // A whole installation without any box: no question, no error.
    EXPECT_TRUE(boxes.Shown.empty());
    const std::string target = Root + "pf\\Parvex\\Tolvane Test\\" + OwnFileName();
    ASSERT_TRUE(install.Result().Installed);
    EXPECT_EQ(install.Result().Target, target);
    // The running test program is itself what is installed, and the copy matches it in time and
    // size.
    EXPECT_EQ(FileCompareTimeAndSize(RunningExePath(), target), fcSame);
    EXPECT_TRUE(LaunchApplication()) << "the launch box was ticked";
    EXPECT_TRUE(ts::FileExists(ShortCutFile(Folders.Desktop, kApp)));
    EXPECT_TRUE(ts::FileExists(ShortCutFile(Folders.Programs, kApp)));
    // The key depends on the rights the test runs with; the path is stored with a trailing
    // backslash.
    EXPECT_EQ(RegReadInstallPath(HasAdministratorPrivilege() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER),
              Root + "pf\\Parvex\\Tolvane Test\\");
}

namespace {

// What is wrong with the layout of one page as it shows now: controls outside it, texts cut, controls on top of
// each other. Measured in each control's own font, at the display's DPI.
std::vector<std::string> LayoutProblems(HWND Page, const std::string& Where) {
    std::vector<std::string> problems;
    RECT pageRect;
    GetClientRect(Page, &pageRect);
    struct TItem {
        HWND Wnd;
        RECT Rect;
        std::string Name;
    };
    std::vector<TItem> items;
    for (HWND c = GetWindow(Page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        // Hidden controls belong to other pages or unused options and are skipped.
        if (!(GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE)) continue;
        char cls[64] = {};
        GetClassNameA(c, cls, sizeof cls);
        const std::string name = Where + ": " + cls + " " + std::to_string(GetDlgCtrlID(c)) + " '" + Text(c) + "'";
        RECT r;
        GetWindowRect(c, &r);
        // The two POINTs of the RECT are mapped from screen to page client coordinates.
        MapWindowPoints(nullptr, Page, reinterpret_cast<POINT*>(&r), 2);
        if (r.left < 0 || r.top < 0 || r.right > pageRect.right || r.bottom > pageRect.bottom)
            problems.push_back(name + " lies outside its page");
        const LONG style = GetWindowLongA(c, GWL_STYLE);
        const bool button = std::string(cls) == "Button", statik = std::string(cls) == "Static";
        const LONG type = style & (button ? BS_TYPEMASK : SS_TYPEMASK);
        // Group boxes hold other controls, so they take part neither in the overlap check nor in
        // the text check.
        if (button && type == BS_GROUPBOX) continue; // holds others
        items.push_back({c, r, name});
        // Text is measured only for buttons and for statics of the left, centre and right types,
        // the values up to SS_RIGHT, and only when they have text.
        if (!(button || (statik && type <= SS_RIGHT)) || Text(c).empty()) continue;
        HDC dc = GetDC(c);
        // The control's own font is selected so the measure matches what it draws.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0)));
        const std::string text = Text(c);
        const int width = r.right - r.left, height = r.bottom - r.top;
        if (statik) {
            // A static wraps at its own width; its text is cut when the wrapped height exceeds the
            // control or a single word is wider than it.
            RECT need{0, 0, width, 0};
            DrawTextA(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS |
                                                       ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
            if (need.bottom > height || need.right > width) problems.push_back(name + " cuts its text");
        } else {
            RECT need{0, 0, 0, 0};
            DrawTextA(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE);
            // Check boxes need room for the mark: with a control 100 wide, a mark of 13 and text
            // of 85, 85 + 13 + 4 = 102 > 100, so the text is cut; other buttons get 8 pixels.
            const int box = type == BS_AUTOCHECKBOX || type == BS_CHECKBOX ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 8;
            if (need.right + box > width || need.bottom > height) problems.push_back(name + " cuts its text");
        }
        SelectObject(dc, old);
        ReleaseDC(c, dc);
    }
    // Every pair of measured controls is compared once; any intersection is reported.
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j) {
            RECT x;
            if (IntersectRect(&x, &items[i].Rect, &items[j].Rect))
                problems.push_back(items[i].Name + " overlaps " + items[j].Name);
        }
    return problems;
}

std::vector<std::string> WizardLayoutProblems(TF_Install& Install) {
    TF_InstallDialogs& w = *Install.Wizard();
    // The installer window's own controls are checked first.
    std::vector<std::string> problems = LayoutProblems(Install.Handle(), "installer");
    for (int i = 0; i < C_PageCount; ++i) {
        if (!w.PageVisible(i)) continue;
        // GoToPage shows the page so its controls carry WS_VISIBLE; the wizard window is checked
        // again for each page because its buttons change with the page.
        w.GoToPage(i);
        for (const std::string& p : LayoutProblems(w.Page(i), "page " + std::to_string(i))) problems.push_back(p);
        for (const std::string& p : LayoutProblems(w.Handle(), "buttons of page " + std::to_string(i)))
            problems.push_back(p);
    }
    return problems;
}

} // namespace

// Every page of a fresh installation and of an upgrade, at the display's DPI (the gui tier runs this at 144 too).
TEST_F(Wizard, LayoutOfEveryPage) {
    {
        // ioStartUpTrayOption offers the most shortcut boxes, and the long consent text makes the
        // panel wrap.
        TF_Install install(Sponsoring(), "", ioStartUpTrayOption);
        ASSERT_TRUE(install.CreateInstallDialogs());
        install.Wizard()->ShowConsentPanel("Conditions of the test, long enough to need more than one line of the "
                                           "panel at every size of the font the wizard uses.");
        const auto problems = WizardLayoutProblems(install);
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
        HDC dc = GetDC(install.Handle());
        std::printf("layout checked at %d DPI\n", GetDeviceCaps(dc, LOGPIXELSY));
        ReleaseDC(install.Handle(), dc);
    }
    {
        // A long upgrade folder shows whether the previous-installation label cuts it.
        TF_Install install(Sponsoring(), "C:\\Program Files\\Parvex\\A folder name long enough to be cut\\", 0);
        ASSERT_TRUE(install.CreateInstallDialogs());
        const auto problems = WizardLayoutProblems(install);
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    }
}

namespace {

// What the Cancel / Ignore box showed, and the button the test pressed on it.
struct TCancelIgnoreSeen {
    std::string Text;
    std::vector<std::string> Buttons;
    bool TextFits = false;
    bool ButtonsInside = false;
    int Press = IDIGNORE;
    bool Done = false;
};
// Global because a timer callback without a window has no place for context.
TCancelIgnoreSeen GSeen;

// Runs from the timer while AskCancelIgnore's modal loop dispatches messages; until the box with
// that title exists it just returns and waits for the next tick.
void CALLBACK AnswerCancelIgnore(HWND, UINT, UINT_PTR Timer, DWORD) {
    HWND box = FindWindowA("#32770", "Confirm Test");
    if (!box || GSeen.Done) return;
    // The timer id passed in is the one SetTimer created, so killing it ends the polling.
    KillTimer(nullptr, Timer);
    GSeen.Done = true;
    HWND text = GetDlgItem(box, IDC_CI_TEXT);
    GSeen.Text = Text(text);
    RECT client, tr;
    GetClientRect(box, &client);
    GetWindowRect(text, &tr);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&tr), 2);
    HDC dc = GetDC(text);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(text, WM_GETFONT, 0, 0)));
    RECT need{0, 0, tr.right - tr.left, 0};
    DrawTextA(dc, GSeen.Text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    // The text fits when its wrapped height is within the label and the label ends inside the box.
    GSeen.TextFits = need.bottom <= tr.bottom - tr.top && tr.right <= client.right;
    GSeen.ButtonsInside = true;
    for (int id : {IDCANCEL, IDIGNORE}) {
        HWND b = GetDlgItem(box, id);
        GSeen.Buttons.push_back(Text(b));
        RECT br;
        GetWindowRect(b, &br);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&br), 2);
        // Both buttons must lie inside the client area and below the text's bottom edge.
        GSeen.ButtonsInside = GSeen.ButtonsInside && br.left >= 0 && br.right <= client.right &&
                              br.bottom <= client.bottom && br.top >= tr.bottom;
    }
    // The click is posted so the modal loop handles it after this callback returns.
    PostMessageA(GetDlgItem(box, GSeen.Press), BM_CLICK, 0, 0);
}

} // namespace

// The confirmation with Cancel and Ignore that users without rights see: sized to its text, Ignore and Cancel answered.
TEST(CancelIgnoreBox, ShowsTheTextAndAnswers) {
    const std::string text = SimpleInstallQuestion("Tolvane");
    for (int press : {IDIGNORE, IDCANCEL}) {
        // Each press starts from a cleared record.
        GSeen = {};
        GSeen.Press = press;
        // A timer without a window fires every 50 ms through the message loop of the modal box.
        SetTimer(nullptr, 0, 50, AnswerCancelIgnore);
        const bool ignore = AskCancelIgnore("Confirm Test", text);
        ASSERT_TRUE(GSeen.Done);
        EXPECT_EQ(ignore, press == IDIGNORE);
        EXPECT_EQ(GSeen.Text, text);
        // Ignore carries a mnemonic ampersand; Cancel does not.
        EXPECT_EQ(GSeen.Buttons, (std::vector<std::string>{"Cancel", "&Ignore"}));
        EXPECT_TRUE(GSeen.TextFits) << "the box is as tall as its text";
        EXPECT_TRUE(GSeen.ButtonsInside) << "the buttons below the text, inside the box";
    }
}
