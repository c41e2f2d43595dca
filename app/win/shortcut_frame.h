#pragma once
// TF_ShortCutIcons: the "Shortcut Icons" frame (desktop, start menu, quick launch, start-up and start-to-tray boxes)
// on the preferences' Shortcuts tab. The rules of its boxes are app/preferences.h's; the shortcuts themselves are
// read and made by install/app_shortcuts.h. Main thread.

#include "app/preferences.h"
#include "app/win/dialog_util.h"
#include "install/app_shortcuts.h"

namespace rv::win {

class TF_ShortCutIcons {
public:
    // Creates the frame on Parent (a page of Owner) at the dialog-unit position X, Y.
    void Create(TDialog& Owner, HWND Parent, int X, int Y);
    HWND Handle() const { return FFrame; }

    // Reads the existing shortcuts and shows them: start-up offered when StartUpEnabled, start to the tray when
    // StartupTrayEnabled.
    void ConfigureAppShortCutFrame(bool StartUpEnabled, bool StartupTrayEnabled);
    // Creates and removes shortcuts to match the boxes (Flag: for all users); the boxes' record becomes current.
    bool AssignAppShortCuts(bool Flag);
    // A command of the owner dialog; true when it was one of the frame's boxes.
    bool OnCommand(int Id, int Code);

    // The boxes as they are now.
    TShortCutBoxes Boxes() const;
    T_AppShortCutsRec AppShortCutsR;

private:
    void ShowBoxes(const TShortCutBoxes& B);
    TDialog* FOwner = nullptr;
    HWND FFrame = nullptr;
};

} // namespace rv::win
