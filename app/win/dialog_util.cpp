/*
 * Dialog helpers for one UI thread: message boxes, window placement, a counted wait cursor, and
 * TDialog, which wraps a modeless dialog whose tab pages and frames are child dialogs sharing one
 * object. Create builds the hidden dialog. AddPage and AddFrame add children recorded in
 * FChildren, so Ctl can find their controls. RunModal shows the dialog and pumps messages until
 * EndModal, or the main window's destruction, sets FModalDone. StaticProc routes every dialog's
 * messages to the object through DWLP_USER, and PreTranslate handles page keys before
 * IsDialogMessageA sees them; the hooks and counters are file-level globals shared by all callers
 * on the thread.
 */
#include "app/win/dialog_util.h"

#include "foundation/main_loop.h"

#include <commctrl.h>

#include <cctype>

namespace rv::win {

namespace {

// The hook that takes the "No" button out of a Yes/No/Cancel box; set for one box at a time.
HHOOK GYesCancelHook = nullptr;

// Runs when a window procedure has handled a message: once the box's WM_INITDIALOG has laid it out, its "No"
// button goes and the other two close ranks in the middle.
LRESULT CALLBACK YesCancelHookProc(int Code, WPARAM WParam, LPARAM LParam) {
    // WH_CALLWNDPROCRET hands over a CWPRETSTRUCT, so this runs after the window procedure, when
    // the box's buttons already exist and are placed.
    const CWPRETSTRUCT* m = reinterpret_cast<const CWPRETSTRUCT*>(LParam);
    if (Code == HC_ACTION && m->message == WM_INITDIALOG) {
        HWND box = m->hwnd;
        HWND yes = GetDlgItem(box, IDYES), no = GetDlgItem(box, IDNO), cancel = GetDlgItem(box, IDCANCEL);
        // Only a box with all three buttons is changed; until one is found the hook stays set for
        // other windows.
        if (yes && no && cancel) {
            RECT ry, rn, rc, client;
            GetWindowRect(yes, &ry);
            GetWindowRect(no, &rn);
            GetWindowRect(cancel, &rc);
            // MapWindowPoints on a RECT taken as two POINTs turns screen coordinates into the
            // box's client coordinates.
            MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&ry), 2);
            MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&rn), 2);
            MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&rc), 2);
            GetClientRect(box, &client);
            // The gap the box put between its buttons stays.
            const int gap = rc.left - rn.right;
            // Example: Yes 75 wide, gap 6, Cancel 75 wide in a client 300 wide gives width 156 and
            // x = (300 - 156) / 2 = 72, so Yes spans 72..147 and Cancel 153..228.
            const int width = (ry.right - ry.left) + gap + (rc.right - rc.left);
            const int x = (client.right - width) / 2;
            SetWindowPos(yes, nullptr, x, ry.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            SetWindowPos(cancel, nullptr, x + (ry.right - ry.left) + gap, rc.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            ShowWindow(no, SW_HIDE);
            // Disabled as well as hidden, so neither its shortcut key nor Tab reaches it.
            EnableWindow(no, FALSE);
            // The global is cleared before unhooking so that ConfirmYesCancel sees the hook is
            // gone and does not unhook it again; only the first matching box is changed.
            HHOOK h = GYesCancelHook;
            GYesCancelHook = nullptr;
            UnhookWindowsHookEx(h);
        }
    }
    return CallNextHookEx(nullptr, Code, WParam, LParam);
}

// Number of open THourGlass scopes; the hook exists only while this is above zero.
int GHourGlassDepth = 0;
HHOOK GHourGlassHook = nullptr;

// Sees each message the thread takes off its queue; every client or non-client mouse message sets
// the wait cursor again before the window under the mouse can set its own.
LRESULT CALLBACK HourGlassHookProc(int Code, WPARAM WParam, LPARAM LParam) {
    if (Code == HC_ACTION) {
        const MSG* m = reinterpret_cast<const MSG*>(LParam);
        if ((m->message >= WM_MOUSEFIRST && m->message <= WM_MOUSELAST) ||
            (m->message >= WM_NCMOUSEMOVE && m->message <= WM_NCXBUTTONDBLCLK))
            SetCursor(LoadCursor(nullptr, IDC_WAIT));
    }
    return CallNextHookEx(GHourGlassHook, Code, WParam, LParam);
}

using TEnableThemeDialogTexture = HRESULT(WINAPI*)(HWND, DWORD);

// Pages take the tab control's themed background where themes exist.
void ThemeTabPage(HWND Page) {
    // Looked up once per process; null when uxtheme.dll or the function is missing, and then pages
    // keep the plain dialog background.
    static const TEnableThemeDialogTexture enable = [] {
        HMODULE ux = LoadLibraryA("uxtheme.dll");
        return ux ? reinterpret_cast<TEnableThemeDialogTexture>(
                        reinterpret_cast<void*>(GetProcAddress(ux, "EnableThemeDialogTexture")))
                  : nullptr;
    }();
    constexpr DWORD ETDT_ENABLETAB_ = 6;
    if (enable) enable(Page, ETDT_ENABLETAB_);
}

// The letter after the first single "&" of a caption, lower case; 0 when none.
char MnemonicOf(const std::string& Caption) {
    // Scans only to size - 1, so a trailing "&" is ignored; "&&" is a literal ampersand and both
    // characters are skipped. Example: "R&&D &Log" skips "&&" and returns 'l'; "Done&" returns 0.
    for (size_t i = 0; i + 1 < Caption.size(); ++i) {
        if (Caption[i] != '&') continue;
        if (Caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(Caption[i + 1])));
    }
    return 0;
}

} // namespace

// The program's own module, where the dialog templates are looked up.
HINSTANCE ModuleInstance() { return GetModuleHandleA(nullptr); }

int OwnedMessageBox(HWND Owner, const std::string& Text, const std::string& Title, UINT Flags) {
    return MessageBoxA(Owner, Text.c_str(), Title.c_str(), Flags);
}

bool ConfirmYesCancel(HWND Owner, const std::string& Text) {
    // A hook on this thread only, set just for this box; YesCancelHookProc removes it once it has
    // changed the box.
    GYesCancelHook = SetWindowsHookExA(WH_CALLWNDPROCRET, YesCancelHookProc, nullptr, GetCurrentThreadId());
    const int r = MessageBoxA(Owner, Text.c_str(), "Confirm", MB_YESNOCANCEL | MB_ICONQUESTION);
    // Still set when the box never showed all three buttons, so it is removed here.
    if (GYesCancelHook) {
        UnhookWindowsHookEx(GYesCancelHook);
        GYesCancelHook = nullptr;
    }
    // IDNO cannot be chosen once its button is hidden; Cancel, Escape and the close box all give
    // false.
    return r == IDYES;
}

void CentreOnRect(HWND Wnd, const RECT& Rect) {
    RECT w;
    GetWindowRect(Wnd, &w);
    const int width = w.right - w.left, height = w.bottom - w.top;
    // Centres on the rect's midpoint: a 400-wide window over a rect from 100 to 1100 gets x = (100
    // + 1100 - 400) / 2 = 400.
    int x = (Rect.left + Rect.right - width) / 2;
    int y = (Rect.top + Rect.bottom - height) / 2;
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (GetMonitorInfoA(MonitorFromRect(&Rect, MONITOR_DEFAULTTONEAREST), &mi)) {
        const RECT& a = mi.rcWork;
        // Right and bottom are clamped first, then left and top, so a window larger than the work
        // area ends up against its top-left corner.
        if (x + width > a.right) x = a.right - width;
        if (y + height > a.bottom) y = a.bottom - height;
        if (x < a.left) x = a.left;
        if (y < a.top) y = a.top;
    }
    SetWindowPos(Wnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void THourGlass::Show(bool On) {
    if (On) {
        // Only the outermost scope installs the hook; nested scopes only count up.
        if (GHourGlassDepth++ == 0) {
            GHourGlassHook = SetWindowsHookExA(WH_GETMESSAGE, HourGlassHookProc, nullptr, GetCurrentThreadId());
            SetCursor(LoadCursor(nullptr, IDC_WAIT));
        }
        return;
    }
    // An unmatched Show(false) at depth zero does nothing; inner scopes only count down.
    if (GHourGlassDepth == 0 || --GHourGlassDepth > 0) return;
    if (GHourGlassHook) UnhookWindowsHookEx(GHourGlassHook);
    GHourGlassHook = nullptr;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    // The window under the mouse sets its own cursor again at the next move: make one now.
    POINT p;
    if (GetCursorPos(&p)) SetCursorPos(p.x, p.y);
}

// --- TDialog -----------------------------------------------------------------------------------------------------

TDialog::~TDialog() {
    if (FWnd) {
        HWND w = FWnd;
        FWnd = nullptr;
        // The object pointer is removed from the dialog and every child before DestroyWindow, so
        // messages sent during destruction reach StaticProc with no object and never reach this
        // instance while it is being destroyed.
        SetWindowLongPtrA(w, DWLP_USER, 0);
        for (HWND c : FChildren) SetWindowLongPtrA(c, DWLP_USER, 0);
        DestroyWindow(w);
    }
}

INT_PTR CALLBACK TDialog::StaticProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    TDialog* self;
    if (Msg == WM_INITDIALOG) {
        // The dialog and every page or frame carry the same object in DWLP_USER, taken from the
        // lParam given to CreateDialogParamA.
        self = reinterpret_cast<TDialog*>(LParam);
        SetWindowLongPtrA(Wnd, DWLP_USER, LParam);
    } else {
        self = reinterpret_cast<TDialog*>(GetWindowLongPtrA(Wnd, DWLP_USER));
    }
    // Messages sent before WM_INITDIALOG, or after the pointer was cleared, get the default dialog
    // handling.
    if (!self) return FALSE;
    if (Msg == WM_NCDESTROY) {
        // Destroyed with its owner: the object stays, without a window.
        SetWindowLongPtrA(Wnd, DWLP_USER, 0);
        // A page or frame being destroyed only drops its own pointer; the main window resets the
        // object and sets FModalDone, so a running RunModal ends and returns FModalResult, which
        // is 0 unless EndModal ran.
        if (Wnd == self->FWnd) {
            self->FWnd = nullptr;
            self->FChildren.clear();
            self->FPages.clear();
            self->FPageKeys.clear();
            self->FPage = -1;
            self->FTab = nullptr;
            self->FHints = nullptr;
            self->FModalDone = true;
        }
        return FALSE;
    }
    return self->DialogProc(Wnd, Msg, WParam, LParam);
}

bool TDialog::Create(int TemplateId, HWND Owner) {
    // Registered once per process, before the first template that may hold these controls is
    // created.
    static const bool controls = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)controls;
    FWnd = CreateDialogParamA(ModuleInstance(), MAKEINTRESOURCEA(TemplateId), Owner, StaticProc,
                              reinterpret_cast<LPARAM>(this));
    // The hint window is created only when the dialog exists.
    if (FWnd) FHints = CreateHintWindow(FWnd);
    return FWnd != nullptr;
}

HWND TDialog::CreateChild(HWND Parent, int TemplateId) {
    HWND c = CreateDialogParamA(ModuleInstance(), MAKEINTRESOURCEA(TemplateId), Parent, StaticProc,
                                reinterpret_cast<LPARAM>(this));
    // Every child is recorded, page or frame, so that Ctl searches it.
    if (c) FChildren.push_back(c);
    return c;
}

HWND TDialog::AddPage(int TabId, int TemplateId, const std::string& Caption) {
    // FTab is read again on each call, so all pages of one dialog are expected to use the same tab
    // control id.
    FTab = GetDlgItem(FWnd, TabId);
    HWND page = CreateChild(FWnd, TemplateId);
    // Without a tab control the page is still a recorded child and is returned, but gets no tab
    // item, placement or key.
    if (!page || !FTab) return page;
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    std::string text = Caption;
    // TCITEMA.pszText is a non-const pointer, hence the local copy.
    item.pszText = text.data();
    // Inserted at FPages.size(), so tab index i, FPages[i] and FPageKeys[i] always name the same
    // page.
    SendMessageA(FTab, TCM_INSERTITEMA, FPages.size(), reinterpret_cast<LPARAM>(&item));
    FPageKeys.push_back(MnemonicOf(Caption));
    ThemeTabPage(page);
    // The display area of the tab, in the dialog's client coordinates.
    RECT r;
    GetWindowRect(FTab, &r);
    MapWindowPoints(nullptr, FWnd, reinterpret_cast<POINT*>(&r), 2);
    RECT inner = {0, 0, r.right - r.left, r.bottom - r.top};
    // With FALSE, TabCtrl_AdjustRect shrinks the tab's full rectangle to its display area, still
    // relative to the tab's top-left, so r.left and r.top are added below.
    TabCtrl_AdjustRect(FTab, FALSE, &inner);
    // Pages follow the tab control in the tab order (and lie above it).
    HWND after = FPages.empty() ? FTab : FPages.back();
    SetWindowPos(page, after, r.left + inner.left, r.top + inner.top, inner.right - inner.left,
                 inner.bottom - inner.top, SWP_NOACTIVATE);
    FPages.push_back(page);
    // Hidden until selected; only the first page added is shown, through SelectPage(0).
    ShowWindow(page, SW_HIDE);
    if (FPage < 0) SelectPage(0);
    return page;
}

HWND TDialog::AddFrame(HWND Parent, int TemplateId, int X, int Y) {
    HWND frame = CreateChild(Parent, TemplateId);
    if (!frame) return nullptr;
    RECT r = {X, Y, 0, 0};
    // Dialog units become pixels through Parent's font; only left and top are used, since the size
    // comes from the template.
    MapDialogRect(Parent, &r);
    // HWND_BOTTOM puts the frame last in Parent's z-order.
    SetWindowPos(frame, HWND_BOTTOM, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    // On a page, the frame takes the page's background.
    for (HWND page : FPages)
        if (page == Parent) ThemeTabPage(frame);
    ShowWindow(frame, SW_SHOW);
    return frame;
}

void TDialog::SelectPage(int Index) {
    // Out-of-range indexes are ignored, including any call before a page exists.
    if (Index < 0 || Index >= static_cast<int>(FPages.size())) return;
    HWND focus = GetFocus();
    // Focus is moved only when it was inside the page being hidden; focus elsewhere, such as on
    // the tab control, stays.
    const bool focusInOldPage = FPage >= 0 && focus && IsChild(FPages[static_cast<size_t>(FPage)], focus);
    FPage = Index;
    SendMessageA(FTab, TCM_SETCURSEL, static_cast<WPARAM>(Index), 0);
    for (size_t i = 0; i < FPages.size(); ++i) {
        // A hidden page is disabled too, so the mnemonics of its controls do nothing.
        EnableWindow(FPages[i], static_cast<int>(i) == Index);
        ShowWindow(FPages[i], static_cast<int>(i) == Index ? SW_SHOW : SW_HIDE);
    }
    if (focusInOldPage) {
        HWND first = GetNextDlgTabItem(FPages[static_cast<size_t>(Index)], nullptr, FALSE);
        // WM_NEXTDLGCTL with lParam TRUE sets focus to the given window through the dialog
        // manager, which also updates the default button; the tab control takes focus when the new
        // page has no tab stop.
        SendMessageA(FWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first ? first : FTab), TRUE);
    }
    // Runs even when Index was already the current page.
    OnPageChanged();
}

HWND TDialog::Ctl(int Id) const {
    // The dialog's own controls win over a page's; among pages and frames, the first one created
    // that has the id wins.
    if (HWND c = GetDlgItem(FWnd, Id)) return c;
    for (HWND child : FChildren)
        if (HWND c = GetDlgItem(child, Id)) return c;
    return nullptr;
}

void TDialog::SetText(int Id, const std::string& Text) { rv::win::SetText(Ctl(Id), Text); }

bool TDialog::Checked(int Id) const { return SendMessageA(Ctl(Id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TDialog::SetChecked(int Id, bool On) {
    SendMessageA(Ctl(Id), BM_SETCHECK, On ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TDialog::Show(int Id, bool On) { ShowWindow(Ctl(Id), On ? SW_SHOW : SW_HIDE); }

void TDialog::Enable(int Id, bool On) { EnableWindow(Ctl(Id), On); }

bool TDialog::PreTranslate(MSG& M) {
    // Only messages for the dialog or its descendants, and only when it has pages.
    if (FPages.empty() || !(M.hwnd == FWnd || IsChild(FWnd, M.hwnd))) return false;
    const int n = static_cast<int>(FPages.size());
    if (M.message == WM_KEYDOWN && (GetKeyState(VK_CONTROL) & 0x8000)) {
        int step = 0;
        if (M.wParam == VK_TAB) step = (GetKeyState(VK_SHIFT) & 0x8000) ? -1 : 1;
        if (M.wParam == VK_NEXT) step = 1;
        if (M.wParam == VK_PRIOR) step = -1;
        if (step != 0) {
            // Wraps both ways: with 3 pages, Ctrl+Shift+Tab on page 0 gives (0 - 1 + 3) % 3 = 2.
            SelectPage((FPage + step + n) % n);
            return true;
        }
    }
    if (M.message == WM_SYSCHAR) {
        // WM_SYSCHAR is Alt plus a character; the low byte is lower-cased to compare with
        // MnemonicOf's result.
        const char key = static_cast<char>(std::tolower(static_cast<int>(M.wParam & 0xFF)));
        for (int i = 0; i < n; ++i) {
            // The current page's key is left to the page's own controls.
            if (i != FPage && key != 0 && FPageKeys[static_cast<size_t>(i)] == key) {
                SelectPage(i);
                // Focus goes to the tab control rather than into the page.
                SetFocus(FTab);
                return true;
            }
        }
    }
    return false;
}

int TDialog::RunModal(HWND Owner) {
    FModalDone = false;
    FModalResult = 0;
    FInModal = true;
    // On a top-level window GWLP_HWNDPARENT sets the owner, so the dialog stays above Owner for
    // this run.
    SetWindowLongPtrA(FWnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(Owner));
    // An owner that was already disabled, as under another modal dialog, stays disabled
    // afterwards.
    const bool reenable = Owner && IsWindowEnabled(Owner);
    if (Owner) EnableWindow(Owner, FALSE);
    ShowWindow(FWnd, SW_SHOW);
    SetForegroundWindow(FWnd);
    OnShowModal();
    MSG m;
    while (!FModalDone) {
        if (ApplicationTerminated()) break;
        const BOOL r = GetMessageA(&m, nullptr, 0, 0);
        if (r == 0) {
            // The application ends: leave the dialog as cancelled and let the outer loop see the quit too.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        // GetMessageA failed; the loop ends and 0 is returned.
        if (r == -1) break;
        // Page keys are checked before IsDialogMessageA, which would otherwise take Ctrl+Tab and
        // Alt+letter for its own navigation.
        if (PreTranslate(m)) continue;
        if (!IsDialogMessageA(FWnd, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    // The owner first, so that it is activated when the dialog goes.
    if (reenable) EnableWindow(Owner, TRUE);
    ShowWindow(FWnd, SW_HIDE);
    if (Owner) SetActiveWindow(Owner);
    FInModal = false;
    // Also 0 when the loop ended through termination, WM_QUIT or an error.
    return FModalDone ? FModalResult : 0;
}

void TDialog::EndModal(int Result) {
    FModalResult = Result;
    FModalDone = true;
    // Wakes GetMessageA in RunModal so the loop tests FModalDone without waiting for another
    // message.
    PostMessageA(FWnd, WM_NULL, 0, 0);
}

INT_PTR TDialog::DialogProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    switch (Msg) {
    case WM_INITDIALOG:
        // TRUE lets the dialog manager give focus to the first tab stop.
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(WParam), code = HIWORD(WParam);
        // Only OK and Cancel of the main dialog close it; the same ids on a page go to OnCommand.
        if (Wnd == FWnd && (id == IDOK || id == IDCANCEL) && code == BN_CLICKED) {
            OnClose(id == IDOK);
            return TRUE;
        }
        OnCommand(id, code);
        return TRUE;
    }
    case WM_CLOSE:
        if (Wnd == FWnd) {
            OnClose(false);
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY: {
        const NMHDR* h = reinterpret_cast<const NMHDR*>(LParam);
        // TCN_SELCHANGE arrives after the tab control has changed its selection, so TCM_GETCURSEL
        // gives the new index.
        if (h->hwndFrom == FTab && h->code == TCN_SELCHANGE) {
            SelectPage(static_cast<int>(SendMessageA(FTab, TCM_GETCURSEL, 0, 0)));
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

} // namespace rv::win
