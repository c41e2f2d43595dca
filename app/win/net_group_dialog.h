#pragma once
// TF_NetGroupEditCfg: the "NET GROUP Connection Parameters" dialog. Main thread.

#include "group/net_group_records.h"

#include <windows.h>

#include <string>

namespace rv::win {

// Edits a copy of Cfg modally; on acceptance copies it back and returns true. A non-empty ClassName replaces the
// copy's ClassId. The dialog is centred on AlignForm (also its owner) when given, else on its monitor; the member
// name is offered only with EditMemberId. Closing with changes unaccepted asks "Data has been modified, save?".
bool EditNetGroupConfig(const std::string& ClassName, HWND AlignForm, T_NetGroupCfg& Cfg, bool EditMemberId);

} // namespace rv::win
