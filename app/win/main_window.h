#pragma once
// TF_Tolvane: the launcher's main window. It shows what the window-free launcher logic (T_Launcher) tells it through
// T_LauncherView and hands every user action to that logic; it adds no rules of its own beyond placement, the tray
// and the keyboard. One instance, on the main thread.

#include "app/launcher.h"
#include "app/launcher_view.h"
#include "web/external_ip.h"

#include <functional>
#include <memory>
#include <string>
#include <windows.h>

namespace rv::win {

class TF_Tolvane : public T_LauncherView {
public:
    // The window class, also what a second copy looks for.
    static constexpr const char* C_WindowClass = "TF_Tolvane";
    static constexpr const char* C_Caption = "Duke 3d w32 - Multiplay and Map Launcher";
    // Addresses the Help menu opens (the installer offers the first too).
    static constexpr const char* C_HomePageUrl = "https://tolvane.org/";
    static constexpr const char* C_UpdatesUrl = "https://tolvane.org/updates/";
    static constexpr const char* C_MakerHomePageUrl = "https://lumigrade.com/";

    // E_Create: the window exists, hidden, placed and filled from CfgR. Raises when the window cannot be created.
    TF_Tolvane();
    ~TF_Tolvane() override;
    TF_Tolvane(const TF_Tolvane&) = delete;
    TF_Tolvane& operator=(const TF_Tolvane&) = delete;

    HWND Handle() const { return FWnd; }
    // Makes the window visible and brings it to the front.
    void ShowAndActivate();
    // Called once the window has closed and saved itself (the application then ends).
    std::function<void()> OnClosed;
    // The message a second copy posts to ask this one to come forward.
    static UINT RestoreRequestMessage();
    // The keyboard of the window and its modeless boxes (Tab, Enter, mnemonics, accelerators); true when taken.
    bool PreTranslate(MSG& Msg);

    // --- T_LauncherView ---
    void ShowMapFileName(const std::string& Text) override;
    void ShowErrorBox(const std::string& Text) override;
    bool ConfirmBox(const std::string& Text) override;
    bool ChooseMapFile(const std::string& InitialFolder, std::string& FileName) override;
    void ShowReOpenMenu(T_ReOpenKind Kind, const T_ReOpenMenu& Menu) override;
    void EnableNotifyMap() override;
    void ShowPlayerName(const std::string& Name) override;
    void ShowStatus(const std::string& Text) override;
    void ShowPlayers(const std::vector<T_PlayerRow>& Rows) override;
    void AddChatLine(const std::string& From, const std::string& Text, bool Own) override;
    void ClearChat() override;
    void ShowPlayMode(bool Internet) override;
    bool EditNetGroupConfig(T_NetGroupCfg& Cfg) override;

private:
    static LRESULT CALLBACK StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
    LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam);
    void CreateMenuBar();
    void CreateControls();
    // Fonts, pictures, grid columns and minimum size for the window's present DPI.
    void ApplyDpi();
    void Layout();
    void OnCommand(int Id, int Code, HWND Control);
    LRESULT OnNotify(NMHDR* Header);

    // Life cycle.
    void E_OnStart();
    void E_Show();
    void E_Close();
    void E_Destroy();
    void ApplyCfgR();
    void EditPreferences1Click();
    void E_OnExIp(T_ExternalIp* Sender);
    void E_HelpContents();
    void About1Click();
    void RestoreFromTray();
    void RemoveTrayIcon();

    // Controls.
    void E_ChangeName();
    void E_SendMessage();
    void Rb_GlobalOrPrivateClick();
    void PopUpReOpenMenu(T_ReOpenKind Kind);
    void FillMessageHistory();
    void RememberSentLine(const std::string& Text);
    int SelectedGridRow() const;

    HWND FWnd = nullptr;
    int FDpi = 96;
    HFONT FFont = nullptr;
    HFONT FChatFont = nullptr;
    HBRUSH FChatBrush = nullptr;
    HWND FHints = nullptr;
    HACCEL FAccelerators = nullptr;
    HMENU FMenu = nullptr, FOptionsMenu = nullptr;
    HMENU puMpReopen = nullptr, puSpReopen = nullptr;
    HICON FIconBig = nullptr, FIconSmall = nullptr;
    bool FStarted = false;
    bool FInTray = false;
    bool FMinToSystemTray = false;
    bool FClosing = false;
    bool FSendsPrivate = false;
    HWND FAbout = nullptr;
    std::string FHelpFileName; // ExeFolderPath + ExeName + ".chm", set at creation

    HWND Label1 = nullptr, Eb_MemberName = nullptr, B_ChangeName = nullptr, Label2 = nullptr, P_Status = nullptr;
    HWND Sg_Members = nullptr;
    HWND Label3 = nullptr, P_MapFileName = nullptr, Sb_ChooseMap = nullptr, Sb_MpReOpen = nullptr;
    HWND B_NotifyMap = nullptr, B_LetsRock = nullptr, B_SinglePlayaMap = nullptr, Sb_SpReOpen = nullptr;
    HWND Sb_LaunchDuke3d = nullptr;
    HWND M_RxMessages = nullptr;
    HWND Rb_Global = nullptr, Rb_Private = nullptr, Sb_ClearMessages = nullptr;
    HWND Cb_MsgToSend = nullptr, Sb_Send = nullptr;

    std::unique_ptr<T_Launcher> FLauncher;
    std::unique_ptr<T_ExternalIp> ExIp;
};

} // namespace rv::win
