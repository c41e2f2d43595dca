#pragma once
// The installer's windows: TF_Install ("Installer": the company's logo and name and the program's name at the
// top) and, inside it, the wizard TF_InstallDialogs, whose pages are walked with Back, Next and Finished. The
// pages are dialog templates of installer.rc (IDs 5000-5999) and scale with the system's DPI.
//
// Windows only. Main thread.

#include "install/deployment.h"
#include "install/install_gate.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <windows.h>

namespace rv {

class TF_InstallDialogs;

class TF_Install {
public:
    TF_Install(const T_InstallCallBack& CallBack, const std::string& UpgradePath, uint8_t Options);
    ~TF_Install();
    TF_Install(const TF_Install&) = delete;
    TF_Install& operator=(const TF_Install&) = delete;

    // Builds and shows the wizard; calls the call-back with mode 0. False, with the installer closed, when the
    // agreement could not be read (LicAgreementFailed).
    bool CreateInstallDialogs();
    // The Finished action: deploys the wizard's choices, then closes the installer.
    void PerformInstallation();
    // Dispatches messages until the installer window has closed.
    void RunUntilClosed();

    HWND Handle() const { return FWnd; }
    TF_InstallDialogs* Wizard() const { return FWizard.get(); }
    // What PerformInstallation did (Installed is false until it ran and the program file was in place).
    const T_DeployResult& Result() const { return FResult; }

    const T_InstallCallBack InstallCallBack;
    const std::string UpgradePath;
    const uint8_t InstallOptions;
    bool LicAgreementFailed = false;

    static constexpr const char* C_WindowClass = "TF_Install";
    static constexpr const char* C_Caption = "Installer";

private:
    static LRESULT CALLBACK StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
    LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam);
    void DrawItem(const DRAWITEMSTRUCT& Item);
    void Layout();

    HWND FWnd = nullptr;
    HWND FLogo = nullptr, FCompanyText = nullptr, FProgDesc = nullptr;
    HBITMAP FLogoBitmap = nullptr;
    HFONT FTitleFont = nullptr, FTextFont = nullptr;
    int FDpi = 96;
    std::unique_ptr<TF_InstallDialogs> FWizard;
    T_DeployResult FResult;
};

class TF_InstallDialogs {
public:
    explicit TF_InstallDialogs(TF_Install& Owner);
    ~TF_InstallDialogs();
    TF_InstallDialogs(const TF_InstallDialogs&) = delete;
    TF_InstallDialogs& operator=(const TF_InstallDialogs&) = delete;

    HWND Handle() const { return FWnd; }
    HWND Page(int Index) const { return FPages[static_cast<size_t>(Index)]; }
    HWND Control(int Id) const; // a control of the wizard or of any page

    // The current page (-1 until the first is shown).
    int InstallIndex = -1;
    // Arguments for the shortcuts and the first start (empty unless the call-back sets them).
    std::string InstallCommandLine;
    // The Finished action (bound to TF_Install::PerformInstallation).
    std::function<void()> PerformInstallation;

    // Shows the Sponsor page and places Frame, a child window, on it, filling the page.
    void ConfigureSponsorAdd(HWND Frame);
    // Shows the consent panel on the Ready page with Text; Finished then needs its box ticked.
    void ShowConsentPanel(const std::string& Text);
    bool PageVisible(int Index) const { return FVisible[static_cast<size_t>(Index)]; }
    void SetPageVisible(int Index, bool Visible) { FVisible[static_cast<size_t>(Index)] = Visible; }

    // Page moves: Next checks the agreement and the folder; Back does nothing on the first page.
    void GoToPage(int Index);
    void NextPage();
    void PrevPage();
    // Finished: checks the consent panel, then runs PerformInstallation with the hour-glass cursor.
    void Finish();
    // Closes the wizard; with Ask, only when the user answers No to "Resume the installation process?".
    void Close(bool Ask);

    std::string MainFolderPath() const;
    void SetMainFolderPath(const std::string& Path);
    std::string SubFolderPath() const;
    void SetSubFolderPath(const std::string& Path);
    std::string FullInstallPath() const;

    // The choices PerformInstallation deploys.
    T_DeployChoice Choice() const;
    bool LaunchBox() const;

    // Every command of the wizard, its pages and the installer window (Enter and Esc arrive at the latter).
    void OnCommand(int Id, int Code);
    // The installer's default button: Next, or Finished on the Ready page.
    int DefaultButton() const;

private:
    friend class TF_Install;
    static INT_PTR CALLBACK WizardProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
    static INT_PTR CALLBACK PageProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
    INT_PTR CommonMessage(UINT Msg, WPARAM WParam, LPARAM LParam);
    void Build();
    void Offer(int Id, bool Offered);
    bool Offered(int Id) const;
    bool Checked(int Id) const;
    void SetChecked(int Id, bool On);
    void LayoutShortcutBoxes();
    void FoldersChanged();
    void StartUpGroupChanged();
    void BrowseForFolder();
    void FillReadyPage();

    TF_Install& FOwner;
    HWND FWnd = nullptr;
    std::array<HWND, C_PageCount> FPages{};
    T_PageVisibility FVisible = InitialPageVisibility();
    std::map<int, bool> FOffered; // the shortcut and launch boxes offered, by control id
    bool FConsentShown = false;
    bool FClosing = false;
    bool FSettingFolders = false;
    HFONT FBoldFont = nullptr;
    HBRUSH FLinkBrush = nullptr;
    std::string FHomePage;
};

// A confirmation with the buttons Cancel and Ignore; true for Ignore.
bool AskCancelIgnore(const std::string& Title, const std::string& Text);

// The web address the Welcome page offers for news and updates ("" hides it).
void SetInstallerHomePage(const std::string& Url);

} // namespace rv
