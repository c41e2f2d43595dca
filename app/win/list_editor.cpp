/*
 * Runs a modal dialog in which the user can add, change, delete and reorder a copy of a list of
 * text lines, and gives the copy back only on OK. EditStringList builds a TListEditor from the
 * caller's list and creates the dialog. Init then hides the buttons the options leave out and
 * fills the list box. The window is placed relative to the given rectangle and run modally. Each
 * button edits FLines and calls Fill, which rebuilds the whole list box and selects a row.
 * ShowSelection then copies the selected line into the entry field and enables only the moves that
 * are possible.
 */
#include "app/win/list_editor.h"

#include "app/win/dialog_ids.h"
#include "app/win/dialog_util.h"

#include <algorithm>

namespace rv::win {

namespace {

class TListEditor : public TDialog {
public:
    // The editor keeps its own copy of the lines, so the caller's list is untouched until
    // EditStringList copies Lines back after OK.
    TListEditor(TStrings Lines, unsigned Options) : FLines(std::move(Lines)), FOptions(Options) {}

    void Init(const std::string& Caption) {
        rv::win::SetText(Handle(), Caption);
        const bool addChange = (FOptions & leoAddChange) != 0;
        Show(IDC_LE_ADD, addChange);
        Show(IDC_LE_CHANGE, addChange);
        Show(IDC_LE_L_ENTRY, addChange);
        Show(IDC_LE_ENTRY, addChange);
        Show(IDC_LE_DELETE, (FOptions & leoDelete) != 0);
        Show(IDC_LE_UP, (FOptions & leoReorder) != 0);
        Show(IDC_LE_DOWN, (FOptions & leoReorder) != 0);
        // Starts with the first line selected, or with none for an empty list, so ShowSelection
        // sets the buttons right from the first display.
        Fill(FLines.empty() ? -1 : 0);
    }
    const TStrings& Lines() const { return FLines; }

protected:
    // WM_NEXTDLGCTL with TRUE in LPARAM takes the control handle in WPARAM, so focus moves to the
    // list box itself.
    void OnShowModal() override { SendMessageA(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Ctl(IDC_LE_LIST)), TRUE); }

    void OnCommand(int Id, int Code) override {
        // The selection and the entry text are read once before the switch, so every case works on
        // the state at the time of the click.
        const int sel = Selected();
        const std::string entry = Text(IDC_LE_ENTRY);
        switch (Id) {
        case IDC_LE_LIST:
            if (Code == LBN_SELCHANGE) ShowSelection();
            break;
        case IDC_LE_ADD:
            if (entry.empty()) {
                MessageBeep(MB_OK);
                break;
            }
            // With a selection the entry goes just below it; with none it goes at the end. For
            // example, with lines a, b, c and b selected (index 1), the entry is inserted at index
            // 2, and Fill selects it.
            FLines.insert(FLines.begin() + (sel < 0 ? static_cast<long>(FLines.size()) : sel + 1), entry);
            Fill(sel < 0 ? static_cast<int>(FLines.size()) - 1 : sel + 1);
            break;
        case IDC_LE_CHANGE:
            if (sel < 0 || entry.empty()) {
                MessageBeep(MB_OK);
                break;
            }
            FLines[static_cast<size_t>(sel)] = entry;
            Fill(sel);
            break;
        case IDC_LE_DELETE:
            if (sel < 0) break;
            FLines.erase(FLines.begin() + sel);
            // Keeps the selection at the same index, or moves it to the new last line when the
            // last one was deleted. Deleting the only line gives min(0, -1) = -1, which means no
            // selection.
            Fill(std::min(sel, static_cast<int>(FLines.size()) - 1));
            break;
        case IDC_LE_UP:
            if (sel <= 0) break;
            std::swap(FLines[static_cast<size_t>(sel)], FLines[static_cast<size_t>(sel - 1)]);
            Fill(sel - 1);
            break;
        case IDC_LE_DOWN:
            // A line moves down only when one exists below it: with 3 lines, index 2 stays where
            // it is.
            if (sel < 0 || sel + 1 >= static_cast<int>(FLines.size())) break;
            std::swap(FLines[static_cast<size_t>(sel)], FLines[static_cast<size_t>(sel + 1)]);
            Fill(sel + 1);
            break;
        default:
            break;
        }
    }

private:
    int Selected() const {
        const LRESULT r = SendMessageA(Ctl(IDC_LE_LIST), LB_GETCURSEL, 0, 0);
        // LB_ERR, meaning nothing is selected, becomes -1, the value every command case tests for.
        return r == LB_ERR ? -1 : static_cast<int>(r);
    }

    // Shows the lines again with Select selected (-1: none).
    void Fill(int Select) {
        HWND list = Ctl(IDC_LE_LIST);
        // Redraw stays off while the list is emptied and refilled, and is turned back on with a
        // full invalidate at the end.
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
        SendMessageA(list, LB_RESETCONTENT, 0, 0);
        // Long paths scroll sideways instead of being cut.
        HDC dc = GetDC(list);
        // Measuring with the list box's own font makes the widths match the drawn text; the
        // previous font goes back before the DC is released.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0)));
        int widest = 0;
        for (const std::string& l : FLines) {
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l.c_str()));
            SIZE sz{};
            GetTextExtentPoint32A(dc, l.c_str(), static_cast<int>(l.size()), &sz);
            widest = std::max(widest, static_cast<int>(sz.cx));
        }
        SelectObject(dc, old);
        ReleaseDC(list, dc);
        SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
        // A Select of -1 clears the selection, and ShowSelection then disables the buttons that
        // need one.
        SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(Select), 0);
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list, nullptr, TRUE);
        ShowSelection();
    }

    void ShowSelection() {
        const int sel = Selected();
        const int n = static_cast<int>(FLines.size());
        // With no selection the entry keeps whatever is typed, so it can still be added.
        if (sel >= 0) SetText(IDC_LE_ENTRY, FLines[static_cast<size_t>(sel)]);
        Enable(IDC_LE_CHANGE, sel >= 0);
        Enable(IDC_LE_DELETE, sel >= 0);
        Enable(IDC_LE_UP, sel > 0);
        Enable(IDC_LE_DOWN, sel >= 0 && sel + 1 < n);
    }

    TStrings FLines;
    unsigned FOptions;
};

} // namespace

bool EditStringList(HWND Owner, const RECT& Near, const std::string& Caption, TStrings& List, unsigned Placement,
                    unsigned Options) {
    TListEditor editor(List, Options);
    if (!editor.Create(IDD_LIST_EDITOR, Owner)) return false;
    editor.Init(Caption);
    RECT w;
    GetWindowRect(editor.Handle(), &w);
    const int width = w.right - w.left, height = w.bottom - w.top;
    RECT r = Near;
    // CentreOnRect centres on the rectangle; an edge-aligned axis is centred on a rectangle of the editor's size.
    if (!(Placement & lepCentreHorizontally)) r.right = r.left + width;
    if (!(Placement & lepCentreVertically)) r.bottom = r.top + height;
    CentreOnRect(editor.Handle(), r);
    // Any result other than IDOK, Cancel included, leaves List as it was.
    if (editor.RunModal(Owner) != IDOK) return false;
    List = editor.Lines();
    return true;
}

} // namespace rv::win
