/*
 * Holds, without windows, the rules behind the preferences, net group and shortcut dialogs.
 * T_PrefEdit and T_NetGroupEdit are used Begin, then edits through their accessors, then End,
 * which copies the working record back only when accepted. Free functions turn field text into
 * ports, addresses and time-outs with range rules, and map a shortcut record to checkbox states
 * and back, with StartUpChanged tying the tray box to start-up.
 */
#include "app/preferences.h"

#include "foundation/message_box.h"

#include <cctype>
#include <stdexcept>

namespace rv {

namespace {

// Leading and trailing whitespace go; an all-blank text becomes "".
std::string Trimmed(const std::string& S) {
    size_t b = 0, e = S.size();
    while (b < e && std::isspace(static_cast<unsigned char>(S[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(S[e - 1]))) --e;
    return S.substr(b, e - b);
}

// Case-blind, byte by byte, so "n/a" equals "N/A".
bool IEquals(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i])))
            return false;
    return true;
}

// Decimal digits only, without sign; false when empty or past Max.
bool ParseUnsigned(const std::string& Text, uint32_t Max, uint32_t& Value) {
    // At most ten digits fit in 64 bits, so the value cannot overflow before the Max check;
    // "65536" with Max 65535 fails.
    if (Text.empty() || Text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : Text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > Max) return false;
    Value = static_cast<uint32_t>(v);
    return true;
}

} // namespace

// --- Preferences -------------------------------------------------------------------------------------------------

T_PrefEdit::T_PrefEdit() = default;

// LocalIp must be set before Begin, or an empty working address stays empty.
void T_PrefEdit::Begin(T_ConfigRec& Cfg) {
    FNewCfgR.Assign(&Cfg);
    if (FNewCfgR.OurIpStr.empty()) FNewCfgR.OurIpStr = LocalIp;
}

const std::string& T_PrefEdit::PanelText(TAddressPanel Panel) const {
    return Panel == TAddressPanel::Local ? LocalIp : ExternalIp;
}

std::string T_PrefEdit::AddressQuestion(TAddressPanel Panel) const {
    const std::string& text = PanelText(Panel);
    if (text.empty() || text == FNewCfgR.OurIpStr) return {};
    return Panel == TAddressPanel::Local ? C_ConfirmLocalIpText : C_ConfirmExternalIpText;
}

void T_PrefEdit::TakeAddress(TAddressPanel Panel) { FNewCfgR.OurIpStr = PanelText(Panel); }

// Each list is a reference into the working record, so edits reach Cfg only through End.
TStrings& T_PrefEdit::List(TPrefList Which) {
    switch (Which) {
    case TPrefList::MsgHistory: return FNewCfgR.MsgTextList;
    case TPrefList::SpMaps: return FNewCfgR.SpMapReOpenList;
    case TPrefList::MpMaps: return FNewCfgR.MpMapReOpenList;
    }
    throw std::invalid_argument("T_PrefEdit::List");
}

std::string T_PrefEdit::PickedFolder(const std::string& FieldText, const std::string& Picked) {
    return Picked.empty() ? FieldText : Picked;
}

// Must run before End(..., true) for the filled-in map folder to reach Cfg.
void T_PrefEdit::Accept() {
    if (FNewCfgR.Duke3dMapFolder.empty()) FNewCfgR.Duke3dMapFolder = FNewCfgR.Duke3dInstallFolder;
}

bool T_PrefEdit::End(T_ConfigRec& Cfg, bool Accepted) {
    if (Accepted) Cfg.Assign(&FNewCfgR);
    return Accepted;
}

// --- Net group settings ------------------------------------------------------------------------------------------

THostPanels HostPanelsFor(T_NetGroupSearchMethod Method) {
    // Any other method, ngsUdp among them, shows neither panel.
    return {Method == ngsMemberHostName, Method == ngsMemberIp};
}

TNetGroupFocus ShowModalFocus(THostPanels Panels) {
    if (Panels.HostIp) return TNetGroupFocus::HostIp;
    if (Panels.HostName) return TNetGroupFocus::HostName;
    return TNetGroupFocus::GroupId;
}

// Ask is called only when the copy was not accepted and was changed.
TCloseOutcome NetGroupCloseQuery(bool Accepted, bool Unchanged, const std::function<int(const std::string&)>& Ask) {
    if (Accepted) return TCloseOutcome::Accepted;
    if (Unchanged) return TCloseOutcome::Cancelled;
    switch (Ask(C_DataModifiedText)) {
    case idYes: return TCloseOutcome::Accepted;
    case idNo: return TCloseOutcome::Cancelled;
    default: return TCloseOutcome::Stay;
    }
}

// 0 and "N/A" round-trip through ParsePortText.
std::string PortText(uint16_t Port) { return Port == 0 ? C_PortNotApplicable : std::to_string(Port); }

bool ParsePortText(const std::string& Text, uint16_t& Port) {
    const std::string t = Trimmed(Text);
    if (t.empty() || IEquals(t, C_PortNotApplicable)) {
        Port = 0;
        return true;
    }
    uint32_t v = 0;
    if (!ParseUnsigned(t, 65535, v)) return false;
    Port = static_cast<uint16_t>(v);
    return true;
}

std::string HostIpText(T_NumericIpAddress Ip) { return Ip == 0 ? std::string() : WS_IpToStr(Ip); }

// Surrounding blanks are trimmed before WS_StrToIp parses the address.
bool ParseHostIpText(const std::string& Text, T_NumericIpAddress& Ip) {
    const std::string t = Trimmed(Text);
    if (t.empty()) {
        Ip = 0;
        return true;
    }
    return WS_StrToIp(t, Ip);
}

// For example, "-5" and "3" give 4, "123456" gives 80, and "8a" returns false with TimeOut
// unchanged.
bool ParseTimeOutText(const std::string& Text, uint16_t& TimeOut) {
    std::string t = Trimmed(Text);
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) t.erase(0, 1);
    if (t.empty()) return false;
    // Once past the range a number stays past it: no need to read further digits into the value.
    uint32_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        // Growth stops once past 80, so the value stays at most 809 and never overflows however
        // many digits follow.
        if (v <= C_MaxMsgTimeOut) v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (negative || v < C_MinMsgTimeOut) v = C_MinMsgTimeOut;
    if (v > C_MaxMsgTimeOut) v = C_MaxMsgTimeOut;
    TimeOut = static_cast<uint16_t>(v);
    return true;
}

T_NetGroupEdit::T_NetGroupEdit() = default;

// The reference copy keeps the old class, so a changed class makes Unchanged false.
void T_NetGroupEdit::Begin(T_NetGroupCfg& Cfg, const std::string& ClassName) {
    FLgCfgR.Assign(&Cfg);
    if (!ClassName.empty()) FLgCfgR.ClassId = ClassName;
    FOrigCfg.Assign(&Cfg);
}

bool T_NetGroupEdit::Unchanged() { return FLgCfgR.Compare(FOrigCfg); }

bool T_NetGroupEdit::End(T_NetGroupCfg& Cfg, bool Accepted) {
    if (Accepted) Cfg.Assign(&FLgCfgR);
    return Accepted;
}

// --- Shortcut frame ----------------------------------------------------------------------------------------------

TShortCutBoxes ShortCutBoxesFor(const T_AppShortCutsRec& R) {
    // The ticked tray forces start-up ticked before StartUpChanged runs, so a ticked tray stays
    // ticked and enabled.
    TShortCutBoxes b;
    b.Desktop.Checked = R.DesktopExists;
    b.StartMenu.Checked = R.StartMenuExists;
    b.StartUp.Checked = R.StartUpExists;
    b.StartUp.Enabled = R.StartUpEnabled;
    b.SystemTray.Visible = R.StartUpTrayEnabled;
    b.SystemTray.Checked = R.StartUpTrayExists;
    if (b.SystemTray.Checked) b.StartUp.Checked = true;
    StartUpChanged(b);
    b.QuickLaunch.Enabled = R.QuickLaunchEnabled;
    b.QuickLaunch.Checked = R.QuickLaunchEnabled && R.QuickLaunchExists;
    return b;
}

// With start-up unticked, the tray box is disabled and unticked.
void StartUpChanged(TShortCutBoxes& Boxes) {
    Boxes.SystemTray.Enabled = Boxes.StartUp.Checked;
    if (!Boxes.StartUp.Checked) Boxes.SystemTray.Checked = false;
}

T_AppShortCutsRec AssignedShortCuts(const T_AppShortCutsRec& Old, const TShortCutBoxes& Boxes) {
    T_AppShortCutsRec r = Old;
    r.DesktopExists = Boxes.Desktop.Checked;
    r.StartMenuExists = Boxes.StartMenu.Checked;
    r.StartUpExists = Boxes.StartUp.Checked;
    r.QuickLaunchExists = Boxes.QuickLaunch.Checked;
    // A hidden tray box gives false even if its Checked was left true.
    r.StartUpTrayExists = Boxes.SystemTray.Visible && Boxes.SystemTray.Checked;
    return r;
}

} // namespace rv
