#include "foundation/message_box.h"

#include <windows.h>

namespace rv::detail {

int SystemMessageBox(const std::string& Title, const std::string& Text, uint32_t Flags) {
    // Task-modal unless the caller chose a mode.
    const UINT mode = (Flags & MB_MODEMASK) ? 0 : MB_TASKMODAL;
    return MessageBoxA(nullptr, Text.c_str(), Title.c_str(), Flags | mode);
}

} // namespace rv::detail
