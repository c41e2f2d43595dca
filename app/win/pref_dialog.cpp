/*
 * Runs the preferences dialog, with three tab pages, over a working copy of the launcher's
 * T_ConfigRec held in T_PrefEdit. Check boxes and edit fields are tied to record members through
 * the member-pointer tables kChecks and kTexts, so Refresh and OnCommand handle them in loops; the
 * list buttons go through kLists. A single TF_Pref is kept in F_Pref between visits.
 * EditPreferences creates it on first use, PrefShowExternalIp updates its external address, and
 * ReleasePreferences destroys it.
 */
#include "app/win/pref_dialog.h"

#include "app/preferences.h"
#include "app/win/dialog_ids.h"
#include "app/win/dialog_util.h"
#include "app/win/list_editor.h"
#include "app/win/net_group_dialog.h"
#include "app/win/shortcut_frame.h"
#include "net/socket_primitives.h"

#include <objbase.h>
#include <shlobj.h>

#include <memory>

namespace rv::win {

namespace {

// Tab indices in the order E_Create adds the pages.
enum TPage { pgApplication = 0, pgGameConfiguration = 1, pgShortcuts = 2 };

// The folder browser starts at the field's folder when there is one.
int CALLBACK BrowseCallback(HWND Wnd, UINT Msg, LPARAM LParam, LPARAM Data) {
    (void)LParam;
    // Data is the Start string. An empty start leaves the browser at its default selection, and
    // WPARAM TRUE makes BFFM_SETSELECTIONA take a path string.
    if (Msg == BFFM_INITIALIZED && Data && *reinterpret_cast<const char*>(Data))
        SendMessageA(Wnd, BFFM_SETSELECTIONA, TRUE, Data);
    return 0;
}

// SHBrowseForFolderA owned by Owner, no root, file-system folders only, new dialog style. "" when cancelled.
std::string BrowseForFolder(HWND Owner, const std::string& Start) {
    // Only a successful initialisation is balanced by CoUninitialize, and S_FALSE counts as
    // success.
    const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    char name[MAX_PATH] = {};
    BROWSEINFOA bi{};
    bi.hwndOwner = Owner;
    bi.pidlRoot = nullptr;
    bi.pszDisplayName = name;
    bi.lpszTitle = C_SelectFolderTitle.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(Start.c_str());
    std::string path;
    // The returned item list belongs to the caller and is freed with CoTaskMemFree. A list that
    // cannot be turned into a path leaves the result "".
    if (LPITEMIDLIST pidl = SHBrowseForFolderA(&bi)) {
        char buf[MAX_PATH] = {};
        if (SHGetPathFromIDListA(pidl, buf)) path = buf;
        CoTaskMemFree(pidl);
    }
    if (SUCCEEDED(co)) CoUninitialize();
    return path;
}

// A check box and the working record's flag it shows.
struct TCheckBinding {
    int Id;
    // A member pointer into the record's sT part, applied as r.sT.*Flag.
    bool T_CfgSimpleRec::*Flag;
};
constexpr TCheckBinding kChecks[] = {
    {IDC_CB_SIZEPOS, &T_CfgSimpleRec::RestoreSizePos},
    {IDC_CB_MINTOSYSTEMTRAY, &T_CfgSimpleRec::MinToSystemTray},
    {IDC_CB_FULLSCREEN, &T_CfgSimpleRec::FullScreen},
};

// An edit field and the working record's text it shows.
struct TTextBinding {
    int Id;
    std::string T_ConfigRec::*Text;
};
constexpr TTextBinding kTexts[] = {
    {IDC_EB_DUKEFOLDER, &T_ConfigRec::Duke3dInstallFolder},
    {IDC_EB_MAPFOLDER, &T_ConfigRec::Duke3dMapFolder},
    {IDC_EB_MULTIPLAYMAPFOLDER, &T_ConfigRec::Duke3dMultiPlayMaps},
    {IDC_EB_OURIP, &T_ConfigRec::OurIpStr},
    {IDC_EB_GAMEPORT, &T_ConfigRec::GamePortStr},
};

// The list buttons: which list, and the editor's title.
struct TListButton {
    // Control ids of the list's Edit and Clear buttons.
    int Edit, Clear;
    TPrefList List;
    const char* Caption;
};
constexpr TListButton kLists[] = {
    {IDC_B_EDITMSGHISTORY, IDC_B_CLEARMSGHISTORY, TPrefList::MsgHistory, "Edit Message History"},
    {IDC_B_EDITSPLIST, IDC_B_CLEARSPLIST, TPrefList::SpMaps, "Edit single player map list"},
    {IDC_B_EDITMPLIST, IDC_B_CLEARMPLIST, TPrefList::MpMaps, "Edit multi player map list"},
};

class TF_Pref : public TDialog {
public:
    bool E_Create(HWND Owner);
    bool GetPreferences(HWND Owner, T_ConfigRec& CfgR);
    void ShowExternalIp(const std::string& Ip);

protected:
    void OnCommand(int Id, int Code) override;
    void OnClose(bool Ok) override;
    void OnShowModal() override;

private:
    void Refresh();
    void E_SelectFolder(int EditId);
    void E_SelectIp(TAddressPanel Panel);

    T_PrefEdit Edit;
    TF_ShortCutIcons F_ShortCutIcons;
    bool FRefreshing = false;
};

// The only dialog instance. It stays alive between visits, so its pages and shortcut frame are
// built once.
std::unique_ptr<TF_Pref> F_Pref;

// The local address is looked up once, at creation, and a zero result shows as an empty label. The
// shortcut frame sits at 8,8 on the Shortcuts page.
bool TF_Pref::E_Create(HWND Owner) {
    if (!Create(IDD_PREF, Owner)) return false;
    AddPage(IDC_PREF_TABS, IDD_PREF_APP, "&Application");
    AddPage(IDC_PREF_TABS, IDD_PREF_GAME, "&Game Configuration");
    HWND shortcuts = AddPage(IDC_PREF_TABS, IDD_PREF_SHORTCUTS, "&Shortcuts");
    F_ShortCutIcons.Create(*this, shortcuts, 8, 8);
    Hint(IDC_P_LOCALIP, "Your LAN IP address");
    Hint(IDC_P_EXTERNALIP, "Your Internet IP address");
    Hint(IDC_B_DUKEFOLDER, "Select the folder");
    Hint(IDC_B_MAPFOLDER, "Select the folder");
    const T_NumericIpAddress local = WS_LocalIP();
    Edit.LocalIp = local ? WS_IpToStr(local) : std::string();
    SetText(IDC_P_LOCALIP, Edit.LocalIp);
    F_ShortCutIcons.ConfigureAppShortCutFrame(false, false);
    return true;
}

void TF_Pref::Refresh() {
    FRefreshing = true;
    T_ConfigRec& r = Edit.NewCfgR();
    for (const TCheckBinding& b : kChecks) SetChecked(b.Id, r.sT.*b.Flag);
    for (const TTextBinding& b : kTexts) SetText(b.Id, r.*b.Text);
    SetText(IDC_P_EXTERNALIP, Edit.ExternalIp);
    FRefreshing = false;
}

// Every visit opens on the Game Configuration page, with the external address copied in before
// Begin. The result is whatever Edit.End returns for the accepted flag.
bool TF_Pref::GetPreferences(HWND Owner, T_ConfigRec& CfgR) {
    SelectPage(pgGameConfiguration);
    Edit.ExternalIp = ExternalIp;
    Edit.Begin(CfgR);
    Refresh();
    // The boxes show the shortcuts as they are now: a cancelled visit must not leave its ticks behind.
    F_ShortCutIcons.ConfigureAppShortCutFrame(false, false);
    CentreWindow(Handle(), Owner);
    const bool accepted = RunModal(Owner) == IDOK;
    return Edit.End(CfgR, accepted);
}

// Updates both the working copy and the label, whether or not the dialog is running.
void TF_Pref::ShowExternalIp(const std::string& Ip) {
    Edit.ExternalIp = Ip;
    SetText(IDC_P_EXTERNALIP, Ip);
}

void TF_Pref::OnShowModal() {
    // Focuses the first tab stop of the page GetPreferences selected.
    HWND first = GetNextDlgTabItem(Page(pgGameConfiguration), nullptr, FALSE);
    if (first) SendMessageA(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
}

// PickedFolder gets the old text and the browse result ("" on cancel) and decides the new text.
// That SetText raises EN_CHANGE, which copies the field into the record.
void TF_Pref::E_SelectFolder(int EditId) {
    const std::string field = Text(EditId);
    SetText(EditId, T_PrefEdit::PickedFolder(field, BrowseForFolder(Handle(), field)));
}

// An empty question means the panel has nothing to offer. The write is under FRefreshing because
// TakeAddress has already stored the address.
void TF_Pref::E_SelectIp(TAddressPanel Panel) {
    const std::string question = Edit.AddressQuestion(Panel);
    if (question.empty()) return;
    if (!ConfirmYesCancel(Handle(), question)) return;
    Edit.TakeAddress(Panel);
    FRefreshing = true;
    SetText(IDC_EB_OURIP, Edit.NewCfgR().OurIpStr);
    FRefreshing = false;
}

void TF_Pref::OnCommand(int Id, int Code) {
    // The shortcut frame gets the first chance at every command.
    if (F_ShortCutIcons.OnCommand(Id, Code)) return;
    T_ConfigRec& r = Edit.NewCfgR();
    // A matching control returns even on a notification it ignores, so the later tables never see
    // it.
    for (const TCheckBinding& b : kChecks) {
        if (b.Id == Id) {
            if (Code == BN_CLICKED) r.sT.*b.Flag = Checked(Id);
            return;
        }
    }
    for (const TTextBinding& b : kTexts) {
        if (b.Id == Id) {
            if (Code == EN_CHANGE && !FRefreshing) r.*b.Text = Text(Id);
            return;
        }
    }
    // Clear empties the working list at once without asking. Edit opens the list editor centred
    // over this dialog's rectangle.
    for (const TListButton& l : kLists) {
        if (Code != BN_CLICKED) continue;
        if (Id == l.Clear) {
            Edit.List(l.List).clear();
            return;
        }
        if (Id == l.Edit) {
            RECT box;
            GetWindowRect(Handle(), &box);
            EditStringList(Handle(), box, l.Caption, Edit.List(l.List), lepCentred, leoAll);
            return;
        }
    }
    switch (Id) {
    case IDC_B_EDITNETGROUPCFG:
        // Edits the working record's group settings in place, owned by this dialog, without the
        // member-name field.
        if (Code == BN_CLICKED) EditNetGroupConfig("Launcher", Handle(), r.NetGroupCfgR, false);
        break;
    case IDC_B_DUKEFOLDER:
        if (Code == BN_CLICKED) E_SelectFolder(IDC_EB_DUKEFOLDER);
        break;
    case IDC_B_MAPFOLDER:
        if (Code == BN_CLICKED) E_SelectFolder(IDC_EB_MAPFOLDER);
        break;
    // A click that follows another one soon comes as a double click: it is a click all the same.
    case IDC_P_LOCALIP:
        if (Code == STN_CLICKED || Code == STN_DBLCLK) E_SelectIp(TAddressPanel::Local);
        break;
    case IDC_P_EXTERNALIP:
        if (Code == STN_CLICKED || Code == STN_DBLCLK) E_SelectIp(TAddressPanel::External);
        break;
    default:
        break;
    }
}

// Cancel ends the dialog at once, and GetPreferences then passes false to Edit.End.
void TF_Pref::OnClose(bool Ok) {
    if (!Ok) {
        EndModal(IDCANCEL);
        return;
    }
    // B_OkClick. Every field is in the working record already (edits are taken as they are typed).
    Edit.Accept();
    F_ShortCutIcons.AssignAppShortCuts(false);
    EndModal(IDOK);
}

} // namespace

// A missing instance, or one whose window is gone, is rebuilt. If creation fails, the instance is
// dropped and false is returned.
bool EditPreferences(HWND Owner, T_ConfigRec& Cfg) {
    // Already open (a second request while the dialog runs): the open one goes on.
    if (F_Pref && F_Pref->InModal()) return false;
    if (!F_Pref || !F_Pref->Handle()) {
        F_Pref = std::make_unique<TF_Pref>();
        if (!F_Pref->E_Create(Owner)) {
            F_Pref.reset();
            return false;
        }
    }
    return F_Pref->GetPreferences(Owner, Cfg);
}

// Does nothing until the dialog has been created.
void PrefShowExternalIp(const std::string& Ip) {
    if (F_Pref && F_Pref->Handle()) F_Pref->ShowExternalIp(Ip);
}

void ReleasePreferences() { F_Pref.reset(); }

} // namespace rv::win
