// win_probe: what a user sees of a program's windows, read from outside, for the window tests. Run under Wine in
// the same prefix as the program. Prints one JSON object on stdout.
//
//   win_probe windows            every visible top-level window: handle, pid, class, title, rect
//   win_probe dump TITLE         the first visible top-level window whose title contains TITLE, with its child
//                                controls: id, class, text, screen rect, visible, enabled, checked, and the rows of
//                                list views and the items of combo boxes
// Exit code 0, or 1 when no such window exists.
#include <windows.h>

#include <algorithm>
#include <commctrl.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Json(const std::string& S) {
    std::string out = "\"";
    // Each byte is read as unsigned char so that bytes from 0x80 up compare as large values rather
    // than negative ones.
    for (unsigned char c : S) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c >= 0x80) {
            // The program's text is in the system code page (Latin-1 here): as UTF-8.
            out += static_cast<char>(0xC0 | (c >> 6));
            // The lead byte above holds the top two bits and this continuation byte holds the low
            // six, which covers any single byte up to 0xFF.
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Sends WM_GETTEXT rather than calling GetWindowText, so that controls of another process return
// their text too. The returned count, without the terminator, sets the length: text longer than
// 8192 bytes is cut, and a failed or empty read gives "".
std::string Text(HWND Wnd) {
    char buf[8192];
    LRESULT n = SendMessageA(Wnd, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string ClassOf(HWND Wnd) {
    char buf[256];
    // GetClassNameA returns 0 on failure, which leaves the class as "".
    int n = GetClassNameA(Wnd, buf, sizeof buf);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// Gives the window's screen rectangle as [left, top, width, height]; left 10 and right 110, for
// example, give a width of 100.
std::string Rect(HWND Wnd) {
    RECT r;
    GetWindowRect(Wnd, &r);
    std::string out = "[";
    out += std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," +
           std::to_string(r.bottom - r.top) + "]";
    return out;
}

// A list view's cells, read through a buffer in the owning process.
std::string ListViewRows(HWND Wnd) {
    // List view messages carry pointers that the control dereferences in its own process, so the
    // LVITEMA and its text buffer must live in that process's memory; the pid is needed to open
    // it.
    DWORD pid = 0;
    GetWindowThreadProcessId(Wnd, &pid);
    HANDLE proc = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    // When the owning process cannot be opened, "rows" is JSON null rather than an array.
    if (!proc) return "null";
    const size_t textSize = 1024;
    // One allocation holds the LVITEMA followed by 1024 bytes of text, and pszText points into the
    // same block at offset sizeof(LVITEMA).
    auto* remote = static_cast<char*>(
        VirtualAllocEx(proc, nullptr, sizeof(LVITEMA) + textSize, MEM_COMMIT, PAGE_READWRITE));
    std::string rows = "[";
    const int count = static_cast<int>(SendMessageA(Wnd, LVM_GETITEMCOUNT, 0, 0));
    HWND header = reinterpret_cast<HWND>(SendMessageA(Wnd, LVM_GETHEADER, 0, 0));
    // Takes the column count from the header's item count; without a header, one column (the
    // item's own text) is read.
    const int columns = header ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    // If the remote allocation failed, the loop does not run and "rows" is an empty array.
    for (int i = 0; i < count && remote; ++i) {
        if (i) rows += ",";
        rows += "{\"cells\":[";
        for (int c = 0; c < columns; ++c) {
            LVITEMA item{};
            item.iSubItem = c;
            item.cchTextMax = static_cast<int>(textSize);
            item.pszText = remote + sizeof(LVITEMA);
            // The item is copied in again for each cell because iSubItem changes per column and
            // the call may alter the remote copy.
            WriteProcessMemory(proc, remote, &item, sizeof item, nullptr);
            // LVM_GETITEMTEXTA returns the number of characters copied, and that count bounds the
            // string taken from the buffer read back below.
            const LRESULT n = SendMessageA(Wnd, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(remote));
            char buf[1024] = "";
            ReadProcessMemory(proc, remote + sizeof(LVITEMA), buf, sizeof buf, nullptr);
            if (c) rows += ",";
            // The min keeps a reported length above 1024 from reading past the local buffer.
            rows += Json(std::string(buf, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof buf) : 0));
        }
        // LVM_GETITEMSTATE takes a mask, not a pointer, so it needs no remote memory.
        const bool selected = (SendMessageA(Wnd, LVM_GETITEMSTATE, i, LVIS_SELECTED) & LVIS_SELECTED) != 0;
        // LVM_GETITEMRECT reads its request from the rect's left field, so LVIR_BOUNDS is placed
        // there to ask for the whole item. The block's start, where the item was, is reused for
        // the rect.
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        WriteProcessMemory(proc, remote, &r, sizeof r, nullptr);
        SendMessageA(Wnd, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(remote));
        ReadProcessMemory(proc, remote, &r, sizeof r, nullptr);
        // The item rect is in the list view's client coordinates: only its top-left corner is
        // moved to screen coordinates, while width and height stay as they are.
        POINT p{r.left, r.top};
        ClientToScreen(Wnd, &p);
        rows += "],\"selected\":" + std::string(selected ? "true" : "false") + ",\"rect\":[" +
                std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(r.right - r.left) + "," +
                std::to_string(r.bottom - r.top) + "]}";
    }
    // The block is freed only when it was allocated, but the process handle is closed in either
    // case.
    if (remote) VirtualFreeEx(proc, remote, 0, MEM_RELEASE);
    CloseHandle(proc);
    // The header's texts come with the header control itself.
    return rows + "]";
}

std::string ComboItems(HWND Wnd) {
    std::string items = "[";
    const int count = static_cast<int>(SendMessageA(Wnd, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // Wide: the text of another process's combo box comes back as UTF-16 whatever was asked.
        wchar_t buf[2048] = L"";
        // CB_GETLBTEXT returns the length in characters without the terminator, or a negative
        // CB_ERR, which the check below turns into an empty item.
        const LRESULT n = SendMessageW(Wnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
        char narrow[4096] = "";
        // Converts to the system ANSI code page, so Json sees the same single-byte encoding as the
        // narrow texts read elsewhere.
        const int got = n > 0 ? WideCharToMultiByte(CP_ACP, 0, buf, static_cast<int>(n), narrow, sizeof narrow,
                                                    nullptr, nullptr)
                              : 0;
        if (i) items += ",";
        items += Json(std::string(narrow, got > 0 ? static_cast<size_t>(got) : 0));
    }
    return items + "]";
}

// Appends one JSON object for a control. The ",\n" separator is added only when Out already has
// content, so the first object has none.
void DumpChild(HWND Wnd, std::string& Out) {
    const std::string cls = ClassOf(Wnd);
    if (!Out.empty()) Out += ",\n";
    Out += "{\"id\":" + std::to_string(GetDlgCtrlID(Wnd)) + ",\"class\":" + Json(cls) + ",\"text\":" +
           Json(Text(Wnd)) + ",\"rect\":" + Rect(Wnd) + ",\"visible\":" + (IsWindowVisible(Wnd) ? "true" : "false") +
           ",\"enabled\":" + (IsWindowEnabled(Wnd) ? "true" : "false");
    // Class names are compared with _stricmp because window class names are case-insensitive.
    // BM_GETCHECK yields 0, 1 or 2 (unchecked, checked, indeterminate), and push buttons report 0.
    if (_stricmp(cls.c_str(), "Button") == 0)
        Out += ",\"checked\":" + std::to_string(SendMessageA(Wnd, BM_GETCHECK, 0, 0));
    // The class-specific keys come after the common ones, so every object starts with the same
    // fields.
    if (_stricmp(cls.c_str(), WC_LISTVIEWA) == 0) Out += ",\"rows\":" + ListViewRows(Wnd);
    if (_stricmp(cls.c_str(), WC_COMBOBOXA) == 0) Out += ",\"items\":" + ComboItems(Wnd);
    if (_stricmp(cls.c_str(), WC_HEADERA) == 0) {
        Out += ",\"items\":[";
        const int n = static_cast<int>(SendMessageA(Wnd, HDM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            RECT r{};
            // Texts of another process's header are not marshalled: only the widths are read.
            Header_GetItemRect(Wnd, i, &r);
            if (i) Out += ",";
            // Each header item's width is right minus left of its rect.
            Out += std::to_string(r.right - r.left);
        }
        Out += "]";
    }
    Out += "}";
}

// EnumChildWindows visits descendants at every depth, not only direct children, so the output is
// one flat list. A list view's header, for example, appears as its own entry. Returning TRUE keeps
// the enumeration going.
BOOL CALLBACK EachChild(HWND Child, LPARAM P) {
    DumpChild(Child, *reinterpret_cast<std::string*>(P));
    return TRUE;
}

// Shared state for EachTop. An empty Title selects listing mode, which fills List; a non-empty
// Title selects search mode, which sets Found.
struct TFind {
    std::string Title;
    HWND Found = nullptr;
    std::string List;
};

BOOL CALLBACK EachTop(HWND Wnd, LPARAM P) {
    auto* f = reinterpret_cast<TFind*>(P);
    // Invisible windows are skipped in both modes.
    if (!IsWindowVisible(Wnd)) return TRUE;
    const std::string title = Text(Wnd);
    if (f->Title.empty()) {
        DWORD pid = 0;
        GetWindowThreadProcessId(Wnd, &pid);
        if (!f->List.empty()) f->List += ",\n";
        // The handle is printed as a decimal integer.
        f->List += "{\"hwnd\":" + std::to_string(reinterpret_cast<uintptr_t>(Wnd)) + ",\"pid\":" + std::to_string(pid) +
                   ",\"class\":" + Json(ClassOf(Wnd)) + ",\"title\":" + Json(title) + ",\"rect\":" + Rect(Wnd) + "}";
        return TRUE;
    }
    // A case-sensitive substring match. The first match in EnumWindows order wins, since returning
    // FALSE stops the enumeration.
    if (title.find(f->Title) != std::string::npos) {
        f->Found = Wnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    // A missing first argument gives an empty command, which falls through to the usage message.
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "windows") {
        TFind f;
        // With Title left empty, EachTop runs in listing mode.
        EnumWindows(EachTop, reinterpret_cast<LPARAM>(&f));
        std::printf("{\"windows\":[%s]}\n", f.List.c_str());
        return 0;
    }
    if (cmd == "dump" && argc > 2) {
        TFind f;
        f.Title = argv[2];
        EnumWindows(EachTop, reinterpret_cast<LPARAM>(&f));
        if (!f.Found) {
            std::printf("{\"error\":\"no window\"}\n");
            return 1;
        }
        std::string children;
        EnumChildWindows(f.Found, EachChild, reinterpret_cast<LPARAM>(&children));
        RECT client;
        // GetClientRect's left and top are 0, so its right and bottom are the width and height.
        // With the screen origin of the client area, "client" is [x, y, width, height] in screen
        // coordinates, like "rect".
        GetClientRect(f.Found, &client);
        POINT origin{0, 0};
        ClientToScreen(f.Found, &origin);
        // The handle is cast to unsigned long long to match %llu on both 32- and 64-bit builds.
        std::printf("{\"hwnd\":%llu,\"class\":%s,\"title\":%s,\"rect\":%s,\"client\":[%ld,%ld,%ld,%ld],"
                    "\"iconic\":%s,\"foreground\":%s,\"children\":[\n%s]}\n",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(f.Found)),
                    Json(ClassOf(f.Found)).c_str(), Json(Text(f.Found)).c_str(), Rect(f.Found).c_str(), origin.x,
                    origin.y, client.right, client.bottom, IsIconic(f.Found) ? "true" : "false",
                    GetForegroundWindow() == f.Found ? "true" : "false", children.c_str());
        return 0;
    }
    // Exit code 2 marks a usage error, apart from 1 for "no window".
    std::fprintf(stderr, "usage: win_probe windows | win_probe dump TITLE\n");
    return 2;
}
