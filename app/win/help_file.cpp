#include "app/win/help_file.h"

#include "foundation/thread_contract.h"

#include <htmlhelp.h>

namespace rv {

namespace {

using THtmlHelpA = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);

// The engine's entry point, loaded once; null when hhctrl.ocx cannot be loaded. The module stays loaded for the
// life of the process, since help windows may outlive any caller.
THtmlHelpA HtmlHelpEntry() {
    static THtmlHelpA entry = [] {
        HMODULE module = LoadLibraryA("hhctrl.ocx");
        return module ? reinterpret_cast<THtmlHelpA>(reinterpret_cast<void*>(GetProcAddress(module, "HtmlHelpA")))
                      : nullptr;
    }();
    return entry;
}

} // namespace

bool OpenHelpContext(HWND Owner, const std::string& HelpFile, unsigned Context) {
    RV_ASSERT_MAIN_THREAD();
    THtmlHelpA help = HtmlHelpEntry();
    return help && help(Owner, HelpFile.c_str(), HH_HELP_CONTEXT, Context) != nullptr;
}

bool OpenHelpContents(HWND Owner, const std::string& HelpFile) {
    RV_ASSERT_MAIN_THREAD();
    THtmlHelpA help = HtmlHelpEntry();
    return help && help(Owner, HelpFile.c_str(), HH_DISPLAY_TOC, 0) != nullptr;
}

void CloseAllHelp() {
    RV_ASSERT_MAIN_THREAD();
    // Only when the engine is already loaded: closing must not load it.
    if (GetModuleHandleA("hhctrl.ocx")) {
        if (THtmlHelpA help = HtmlHelpEntry()) help(nullptr, nullptr, HH_CLOSE_ALL, 0);
    }
}

} // namespace rv
