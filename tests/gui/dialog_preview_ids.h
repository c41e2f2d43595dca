#pragma once
// The preview program's own dialog (its range: 3900-3999 of the dialogs' 2000-3999).
#define IDD_PREVIEW_SHORTCUTS 3900
