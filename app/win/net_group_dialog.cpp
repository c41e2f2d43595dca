/*
 * Runs a modal two-page dialog that edits a working copy of a NET GROUP configuration held by
 * T_NetGroupEdit, and lets End write it back to the caller's record. The host name, group id and
 * member id fields are copied into the working copy on every change. The host IP, the four ports
 * and the time-out are parsed only when their field is left or the dialog closes, and a refused
 * entry is replaced by the stored value. FRefreshing silences change notifications while the code
 * writes fields itself. EditNetGroupConfig fixes the call order: Init, Begin, centring, RunModal,
 * then End.
 */
#include "app/win/net_group_dialog.h"

#include "app/preferences.h"
#include "app/win/dialog_ids.h"
#include "app/win/dialog_util.h"
#include "net/socket_primitives.h"

#include <commctrl.h>

namespace rv::win {

namespace {

// The port fields and where each one's value lives in the working copy.
enum class TPortField { Udp, InfoReply, Service1, Service2 };
// Pairs a port edit field's control id with the port of the working copy it shows, so Refresh and
// CommitField can handle all four ports in one loop.
struct TPortEdit {
    int Id;
    TPortField Field;
};
constexpr TPortEdit kPorts[] = {
    {IDC_EB_UDPPORT, TPortField::Udp},
    {IDC_EB_TCPIPPORT, TPortField::InfoReply},
    {IDC_EB_SERVICE1, TPortField::Service1},
    {IDC_EB_SERVICE2, TPortField::Service2},
};

class TF_NetGroupEditCfg : public TDialog {
public:
    bool Init(HWND Owner, bool EditMemberId);
    void Begin(T_NetGroupCfg& Cfg, const std::string& ClassName);
    bool End(T_NetGroupCfg& Cfg, bool Accepted) { return Edit.End(Cfg, Accepted); }

protected:
    INT_PTR DialogProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) override;
    void OnCommand(int Id, int Code) override;
    void OnClose(bool Ok) override;
    void OnShowModal() override;

private:
    void Refresh();
    void E_HostAddrChange();
    void Sb_ResolveHostClick();
    void FocusControl(int Id);
    uint16_t PortValue(TPortField F);
    void SetPort(TPortField F, uint16_t V);
    // Takes the edited text of a numeric field into the working copy. False when the text was refused: the field
    // then shows the stored value again, selected, with the focus.
    bool CommitField(int Id);
    bool CommitAll();

    T_NetGroupEdit Edit;
    bool FRefreshing = false;
};

// Creates the dialog and its two tab pages, attaches the tooltips and shows the member-id label
// and field only with EditMemberId. Returns false only when the dialog cannot be created.
bool TF_NetGroupEditCfg::Init(HWND Owner, bool EditMemberId) {
    if (!Create(IDD_NETGROUP, Owner)) return false;
    AddPage(IDC_NETGROUP_TABS, IDD_NETGROUP_STANDARD, "Standard");
    AddPage(IDC_NETGROUP_TABS, IDD_NETGROUP_ADVANCED, "Advanced");
    Hint(IDC_EB_HOSTIP, "IP address of a group member");
    Hint(IDC_EB_HOSTNAME, "Host name of a group member");
    Hint(IDC_SB_RESOLVEHOST, "Check that the host name can be resolved");
    Hint(IDC_EB_GROUPID, "A unique NET GROUP code for the NET GROUP you wish to join");
    Hint(IDC_EB_UNITID, "Text to identify this group member");
    Hint(IDC_EB_UDPPORT, "Udp broadcast port (53783)");
    Hint(IDC_EB_TCPIPPORT, "Info exchange port number (53784)");
    Hint(IDC_EB_SERVICE1, "Application services Tcp/Ip port 1");
    Hint(IDC_SE_TIMEOUT, "Seconds before giving up (> 3)");
    // UDM_SETRANGE32 takes the low bound in WPARAM and the high bound in LPARAM, so the arrows
    // cannot step outside C_MinMsgTimeOut..C_MaxMsgTimeOut.
    SendMessageA(Ctl(IDC_UD_TIMEOUT), UDM_SETRANGE32, C_MinMsgTimeOut, C_MaxMsgTimeOut);
    // The member-name panel.
    Show(IDC_L_UNITID, EditMemberId);
    Show(IDC_EB_UNITID, EditMemberId);
    return true;
}

// Must follow Init. Edit.Begin makes the working copy. The radios are then set from its search
// method, Refresh fills the fields, and E_HostAddrChange shows the address panels that method
// needs.
void TF_NetGroupEditCfg::Begin(T_NetGroupCfg& Cfg, const std::string& ClassName) {
    Edit.Begin(Cfg, ClassName);
    const T_NetGroupSearchMethod m = Edit.LgCfgR().sT.NetGroupSearchMethod;
    SetChecked(IDC_RB_UDP, m == ngsUdp);
    SetChecked(IDC_RB_HOSTNAME, m == ngsMemberHostName);
    SetChecked(IDC_RB_HOSTIP, m == ngsMemberIp);
    Refresh();
    E_HostAddrChange();
}

// Service1 and Service2 share TcpIpServices as its low and high word. If the low word holds 1 and
// the high word 2, Service1 reads 1 and Service2 reads 2.
uint16_t TF_NetGroupEditCfg::PortValue(TPortField F) {
    const T_NetGroupCfgSimpleRec& s = Edit.LgCfgR().sT;
    switch (F) {
    case TPortField::Udp: return s.UdpPort;
    case TPortField::InfoReply: return s.InfoReplyPort;
    case TPortField::Service1: return LoWord(s.TcpIpServices);
    case TPortField::Service2: return HiWord(s.TcpIpServices);
    }
    // Reached only when F holds a value outside the enumeration.
    return 0;
}

// Writing one service port rebuilds TcpIpServices from the new value and the unchanged other word,
// so editing Service1 keeps Service2.
void TF_NetGroupEditCfg::SetPort(TPortField F, uint16_t V) {
    T_NetGroupCfgSimpleRec& s = Edit.LgCfgR().sT;
    switch (F) {
    case TPortField::Udp: s.UdpPort = V; break;
    case TPortField::InfoReply: s.InfoReplyPort = V; break;
    case TPortField::Service1: s.TcpIpServices = MakeServices(V, HiWord(s.TcpIpServices)); break;
    case TPortField::Service2: s.TcpIpServices = MakeServices(LoWord(s.TcpIpServices), V); break;
    }
}

// Rewrites every field from the working copy. FRefreshing stays raised throughout, so the
// EN_CHANGE notifications these writes cause are not copied back.
void TF_NetGroupEditCfg::Refresh() {
    FRefreshing = true;
    T_NetGroupCfg& c = Edit.LgCfgR();
    SetText(IDC_EB_HOSTIP, HostIpText(c.sT.HostIP));
    SetText(IDC_EB_HOSTNAME, c.HostName);
    SetText(IDC_EB_GROUPID, c.GroupId);
    SetText(IDC_EB_UNITID, c.UnitId);
    for (const TPortEdit& p : kPorts) SetText(p.Id, PortText(PortValue(p.Field)));
    // The up-down control keeps its position in range (and writes it into the field): the field then shows the
    // stored value as it is.
    SendMessageA(Ctl(IDC_UD_TIMEOUT), UDM_SETPOS32, 0, c.sT.MsgTimeOut);
    SetText(IDC_SE_TIMEOUT, std::to_string(c.sT.MsgTimeOut));
    FRefreshing = false;
}

// With LPARAM TRUE, WM_NEXTDLGCTL takes WPARAM as the control's handle. Unlike SetFocus, it also
// keeps the dialog's default button and edit-text selection in order.
void TF_NetGroupEditCfg::FocusControl(int Id) {
    SendMessageA(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Ctl(Id)), TRUE);
}

// Stores the checked radio's method in the working copy, then shows or hides each address panel as
// Edit.Panels says. Focus moves only while the dialog is visible, and when both panels show it
// ends on the IP field, which is focused last.
void TF_NetGroupEditCfg::E_HostAddrChange() {
    if (Checked(IDC_RB_UDP)) Edit.SetSearchMethod(ngsUdp);
    if (Checked(IDC_RB_HOSTNAME)) Edit.SetSearchMethod(ngsMemberHostName);
    if (Checked(IDC_RB_HOSTIP)) Edit.SetSearchMethod(ngsMemberIp);
    const THostPanels p = Edit.Panels();
    Show(IDC_L_HOSTNAME, p.HostName);
    Show(IDC_EB_HOSTNAME, p.HostName);
    Show(IDC_SB_RESOLVEHOST, p.HostName);
    Show(IDC_L_HOSTIP, p.HostIp);
    Show(IDC_EB_HOSTIP, p.HostIp);
    if (IsWindowVisible(Handle())) {
        if (p.HostName) FocusControl(IDC_EB_HOSTNAME);
        if (p.HostIp) FocusControl(IDC_EB_HOSTIP);
    }
}

// On each modal showing, the first page is selected and the focus goes to the control
// ShowModalFocus picks for the current panels. Any other result leaves the focus where it is.
void TF_NetGroupEditCfg::OnShowModal() {
    SelectPage(0);
    switch (ShowModalFocus(Edit.Panels())) {
    case TNetGroupFocus::HostIp: FocusControl(IDC_EB_HOSTIP); break;
    case TNetGroupFocus::HostName: FocusControl(IDC_EB_HOSTNAME); break;
    case TNetGroupFocus::GroupId: FocusControl(IDC_EB_GROUPID); break;
    }
}

// Looks up only the typed text and does not change the working copy. The lookup blocks, and the
// hourglass lives in the inner block so the cursor is restored before a box opens. A result of 0
// counts as failure.
void TF_NetGroupEditCfg::Sb_ResolveHostClick() {
    T_NumericIpAddress ip = 0;
    {
        THourGlass wait;
        ip = WS_LookUpName(Text(IDC_EB_HOSTNAME));
    }
    if (ip != 0)
        OwnedMessageBox(Handle(), C_HostResolvedText + WS_IpToStr(ip), "Confirm", MB_OK | MB_ICONQUESTION);
    else
        OwnedMessageBox(Handle(), C_HostUnknownText, "Error", MB_OK | MB_ICONERROR);
}

// Missing controls and untouched fields (EM_GETMODIFY zero) count as accepted. Otherwise each
// parser starts from the stored value, the working copy changes only on success, and shown is
// always built from the working copy. For example, text in the Service2 field that ParsePortText
// refuses leaves TcpIpServices as it was, and the field shows the old high word again.
bool TF_NetGroupEditCfg::CommitField(int Id) {
    HWND c = Ctl(Id);
    if (!c || SendMessageA(c, EM_GETMODIFY, 0, 0) == 0) return true;
    const std::string text = GetText(c);
    T_NetGroupCfg& cfg = Edit.LgCfgR();
    bool ok = false;
    std::string shown;
    if (Id == IDC_EB_HOSTIP) {
        T_NumericIpAddress ip = cfg.sT.HostIP;
        ok = ParseHostIpText(text, ip);
        if (ok) cfg.sT.HostIP = ip;
        shown = HostIpText(cfg.sT.HostIP);
    } else if (Id == IDC_SE_TIMEOUT) {
        uint16_t t = cfg.sT.MsgTimeOut;
        ok = ParseTimeOutText(text, t);
        if (ok) cfg.sT.MsgTimeOut = t;
        shown = std::to_string(cfg.sT.MsgTimeOut);
        // Keeps the arrows' position in step with the stored time-out, so the next arrow click
        // starts from it.
        SendMessageA(Ctl(IDC_UD_TIMEOUT), UDM_SETPOS32, 0, cfg.sT.MsgTimeOut);
    } else {
        for (const TPortEdit& p : kPorts) {
            if (p.Id != Id) continue;
            uint16_t v = PortValue(p.Field);
            ok = ParsePortText(text, v);
            if (ok) SetPort(p.Field, v);
            shown = PortText(PortValue(p.Field));
        }
    }
    FRefreshing = true;
    if (shown != text) rv::win::SetText(c, shown);
    // With the modify flag cleared, the field counts as committed until it is typed into again, so
    // CommitAll does not parse the same text twice.
    SendMessageA(c, EM_SETMODIFY, FALSE, 0);
    FRefreshing = false;
    if (!ok) {
        MessageBeep(MB_ICONWARNING);
        // The page of the field first, so that the user sees what was put back.
        for (int i = 0; i < 2; ++i)
            if (IsChild(Page(i), c)) SelectPage(i);
        FocusControl(Id);
    }
    return ok;
}

bool TF_NetGroupEditCfg::CommitAll() {
    // Commits in a fixed order and stops at the first refused field, so only that field is
    // reported and focused.
    for (int id : {IDC_EB_HOSTIP, IDC_EB_UDPPORT, IDC_EB_TCPIPPORT, IDC_EB_SERVICE1, IDC_EB_SERVICE2, IDC_SE_TIMEOUT})
        if (!CommitField(id)) return false;
    return true;
}

void TF_NetGroupEditCfg::OnCommand(int Id, int Code) {
    T_NetGroupCfg& c = Edit.LgCfgR();
    switch (Id) {
    case IDC_RB_UDP:
    case IDC_RB_HOSTNAME:
    case IDC_RB_HOSTIP:
        if (Code == BN_CLICKED) E_HostAddrChange();
        break;
    case IDC_SB_RESOLVEHOST:
        if (Code == BN_CLICKED) Sb_ResolveHostClick();
        break;
    case IDC_EB_HOSTNAME:
    case IDC_EB_GROUPID:
    case IDC_EB_UNITID:
        if (Code == EN_CHANGE && !FRefreshing) {
            // Selects which text member of the working copy the changed field writes to.
            std::string& field = Id == IDC_EB_HOSTNAME ? c.HostName : Id == IDC_EB_GROUPID ? c.GroupId : c.UnitId;
            field = Text(Id);
        }
        break;
    default:
        // Numeric fields are taken when they are left; a refused one says so when the dialog closes.
        if (Code == EN_KILLFOCUS && !FRefreshing && InModal()) {
            HWND c2 = Ctl(Id);
            if (c2 && SendMessageA(c2, EM_GETMODIFY, 0, 0)) PostMessageA(Handle(), WM_APP, static_cast<WPARAM>(Id), 0);
        }
        break;
    }
}

INT_PTR TF_NetGroupEditCfg::DialogProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_APP && Wnd == Handle()) {
        // A numeric field was left: taken (or put back) once the focus has settled.
        CommitField(static_cast<int>(WParam));
        return TRUE;
    }
    // Arrow clicks arrive as WM_VSCROLL from the up-down control. Its position is stored directly
    // and the field's modify flag cleared, so the text the up-down wrote is not parsed again.
    if (Msg == WM_VSCROLL && reinterpret_cast<HWND>(LParam) == Ctl(IDC_UD_TIMEOUT)) {
        // The arrows of the time-out: their position is always in range.
        const LRESULT pos = SendMessageA(Ctl(IDC_UD_TIMEOUT), UDM_GETPOS32, 0, 0);
        Edit.LgCfgR().sT.MsgTimeOut = static_cast<uint16_t>(pos);
        SendMessageA(Ctl(IDC_SE_TIMEOUT), EM_SETMODIFY, FALSE, 0);
        return TRUE;
    }
    return TDialog::DialogProc(Wnd, Msg, WParam, LParam);
}

// Called for both OK and Cancel, with Ok saying which. A refused numeric field keeps the dialog
// open. NetGroupCloseQuery decides from Ok, whether the copy is unchanged and, when needed, the
// Yes/No/Cancel answer. Any outcome other than Accepted or Cancelled leaves the dialog open.
void TF_NetGroupEditCfg::OnClose(bool Ok) {
    if (!CommitAll()) return;
    const TCloseOutcome o = NetGroupCloseQuery(Ok, Edit.Unchanged(), [this](const std::string& Question) {
        return OwnedMessageBox(Handle(), Question, "Confirm", MB_YESNOCANCEL | MB_ICONQUESTION);
    });
    if (o == TCloseOutcome::Accepted) EndModal(IDOK);
    if (o == TCloseOutcome::Cancelled) EndModal(IDCANCEL);
}

} // namespace

// Without AlignForm, the active window owns the dialog. If creation fails, the function returns
// false without calling End. Otherwise End receives whether RunModal returned IDOK, and its result
// is returned.
bool EditNetGroupConfig(const std::string& ClassName, HWND AlignForm, T_NetGroupCfg& Cfg, bool EditMemberId) {
    HWND owner = AlignForm ? AlignForm : GetActiveWindow();
    TF_NetGroupEditCfg dlg;
    if (!dlg.Init(owner, EditMemberId)) return false;
    dlg.Begin(Cfg, ClassName);
    CentreWindow(dlg.Handle(), AlignForm);
    const int r = dlg.RunModal(owner);
    return dlg.End(Cfg, r == IDOK);
}

} // namespace rv::win
