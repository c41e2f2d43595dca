/*
 * Binds the frame's five shortcut check boxes to a TShortCutBoxes record through one table of
 * control IDs and member pointers, so Boxes and ShowBoxes walk the same list.
 * ConfigureAppShortCutFrame must follow Create, since it shows state in the frame's controls. It
 * keeps the shortcuts it finds in AppShortCutsR, which AssignAppShortCuts later compares with the
 * boxes and then replaces. Of all the clicks, only one on the start-up box reapplies the box
 * rules.
 */
#include "app/win/shortcut_frame.h"

#include "app/win/dialog_ids.h"

namespace rv::win {

namespace {

// Pairs a control ID with the TShortCutBoxes member that holds its state, so one loop serves every
// box.
struct TBoxId {
    int Id;
    TCheckBoxState TShortCutBoxes::*Box;
};
constexpr TBoxId kBoxes[] = {
    {IDC_CB_DESKTOP, &TShortCutBoxes::Desktop},         {IDC_CB_STARTUP, &TShortCutBoxes::StartUp},
    {IDC_CB_STARTMENU, &TShortCutBoxes::StartMenu},     {IDC_CB_QUICKLAUNCH, &TShortCutBoxes::QuickLaunch},
    {IDC_CB_SYSTEMTRAY, &TShortCutBoxes::SystemTray},
};

} // namespace

void TF_ShortCutIcons::Create(TDialog& Owner, HWND Parent, int X, int Y) {
    FOwner = &Owner;
    FFrame = Owner.AddFrame(Parent, IDD_SHORTCUT_FRAME, X, Y);
    Owner.Hint(IDC_CB_STARTUP, "Automatically start application when computer starts");
    Owner.Hint(IDC_CB_SYSTEMTRAY, "Automatic start to system tray");
}

void TF_ShortCutIcons::ConfigureAppShortCutFrame(bool StartUpEnabled, bool StartupTrayEnabled) {
    AppShortCutsR = ReadAppShortCuts(StartUpEnabled, StartupTrayEnabled);
    ShowBoxes(ShortCutBoxesFor(AppShortCutsR));
}

bool TF_ShortCutIcons::AssignAppShortCuts(bool Flag) {
    const T_AppShortCutsRec next = AssignedShortCuts(AppShortCutsR, Boxes());
    const bool ok = SetAppShortCuts(AppShortCutsR, next, Flag);
    // next becomes the current record whatever SetAppShortCuts returns; ok only reaches the
    // caller.
    AppShortCutsR = next;
    return ok;
}

bool TF_ShortCutIcons::OnCommand(int Id, int Code) {
    for (const TBoxId& b : kBoxes) {
        if (b.Id != Id) continue;
        // Any of the five boxes counts as handled, but only a start-up click reads all boxes,
        // passes them to StartUpChanged and shows the result.
        if (Id == IDC_CB_STARTUP && Code == BN_CLICKED) {
            TShortCutBoxes boxes = Boxes();
            StartUpChanged(boxes);
            ShowBoxes(boxes);
        }
        return true;
    }
    return false;
}

TShortCutBoxes TF_ShortCutIcons::Boxes() const {
    TShortCutBoxes boxes;
    for (const TBoxId& b : kBoxes) {
        HWND c = GetDlgItem(FFrame, b.Id);
        TCheckBoxState& s = boxes.*b.Box;
        s.Checked = SendMessageA(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
        s.Enabled = IsWindowEnabled(c) != FALSE;
        // Read from the WS_VISIBLE style rather than IsWindowVisible, so a box reads as visible
        // even while its frame or dialog is hidden.
        s.Visible = (GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE) != 0;
    }
    return boxes;
}

void TF_ShortCutIcons::ShowBoxes(const TShortCutBoxes& B) {
    for (const TBoxId& b : kBoxes) {
        HWND c = GetDlgItem(FFrame, b.Id);
        const TCheckBoxState& s = B.*b.Box;
        SendMessageA(c, BM_SETCHECK, s.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
        EnableWindow(c, s.Enabled);
        ShowWindow(c, s.Visible ? SW_SHOW : SW_HIDE);
    }
}

} // namespace rv::win
