#pragma once
// Small pieces shared by the launcher's dialogs: a modeless dialog object run modally by a loop of its own (so
// that tab pages get Ctrl+Tab and their mnemonics), tab pages as child dialogs, hints, message boxes owned by the
// dialog, placement and the hourglass. Windows only; main thread only.

#include "app/win/win_util.h"

#include <windows.h>

#include <string>
#include <vector>

namespace rv::win {

HINSTANCE ModuleInstance();

// A box owned by Owner (MB_* flags); Title "Confirm" for questions, "Error" for errors, as the launcher's boxes are.
int OwnedMessageBox(HWND Owner, const std::string& Text, const std::string& Title, UINT Flags);
// A question with exactly the buttons Yes and Cancel; true for Yes.
bool ConfirmYesCancel(HWND Owner, const std::string& Text);

// Centres Wnd on Rect, kept inside the work area of the monitor nearest to Rect.
void CentreOnRect(HWND Wnd, const RECT& Rect);

// The hourglass while the main thread is busy. Nested scopes are counted; while one is open, every mouse message
// the thread takes off its queue puts the hourglass back (the window under the mouse would reset it otherwise).
class THourGlass {
public:
    THourGlass() { Show(true); }
    ~THourGlass() { Show(false); }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;
    static void Show(bool On);
};

// A dialog created modeless from a template of dialogs.rc and shown modally by RunModal. Its pages (child
// dialogs) send their messages to the same object: controls are found by id across the dialog and its pages.
class TDialog {
public:
    TDialog() = default;
    TDialog(const TDialog&) = delete;
    TDialog& operator=(const TDialog&) = delete;
    virtual ~TDialog();

    HWND Handle() const { return FWnd; }
    // Creates the (hidden) dialog from its template. False when it could not be created.
    bool Create(int TemplateId, HWND Owner);
    // Creates a page of the tab control TabId from its template, placed in the tab's display area.
    HWND AddPage(int TabId, int TemplateId, const std::string& Caption);
    // Creates a child dialog (a frame) of Parent at the dialog-unit position X, Y of Parent.
    HWND AddFrame(HWND Parent, int TemplateId, int X, int Y);
    void SelectPage(int Index);
    int PageIndex() const { return FPage; }
    HWND Page(int Index) const { return FPages[static_cast<size_t>(Index)]; }

    // The control of this id, on the dialog or any of its pages and frames.
    HWND Ctl(int Id) const;
    std::string Text(int Id) const { return GetText(Ctl(Id)); }
    void SetText(int Id, const std::string& Text);
    bool Checked(int Id) const;
    void SetChecked(int Id, bool On);
    void Show(int Id, bool On);
    void Enable(int Id, bool On);
    // The hint (tooltip) of a control. Text must live as long as the dialog (a literal).
    void Hint(int Id, const char* Text) { AddHint(FHints, Ctl(Id), Text); }

    // Shows the dialog modally over Owner (disabled meanwhile) until EndModal; returns EndModal's value. The
    // dialog is hidden again afterwards, not destroyed. A WM_QUIT ends it with 0 (and is posted again).
    int RunModal(HWND Owner);
    void EndModal(int Result);
    bool InModal() const { return FInModal; }

protected:
    // Messages of the dialog and of its pages (Wnd says which). Return TRUE when handled.
    virtual INT_PTR DialogProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
    // WM_COMMAND of a control: Id, notification code.
    virtual void OnCommand(int Id, int Code) {
        (void)Id;
        (void)Code;
    }
    // The dialog is about to close through IDOK, IDCANCEL, Escape or its close box.
    virtual void OnClose(bool Ok) { EndModal(Ok ? IDOK : IDCANCEL); }
    // A page was selected.
    virtual void OnPageChanged() {}
    // Runs when the modal loop starts, the dialog visible.
    virtual void OnShowModal() {}

private:
    static INT_PTR CALLBACK StaticProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
    // Keys the dialog manager does not know: Ctrl+Tab between pages, Alt+letter of a page's caption.
    bool PreTranslate(MSG& M);
    HWND CreateChild(HWND Parent, int TemplateId);

    HWND FWnd = nullptr;
    HWND FHints = nullptr;
    HWND FTab = nullptr;
    std::vector<HWND> FPages;
    std::vector<HWND> FChildren; // pages and frames, for Ctl
    std::vector<char> FPageKeys; // the mnemonic of each page's caption (0: none)
    int FPage = -1;
    bool FInModal = false;
    bool FModalDone = false;
    int FModalResult = 0;
};

} // namespace rv::win
