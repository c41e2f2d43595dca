// Fuzz target: a received player packet that carries a map, stored as the launcher stores an answer to its own
// request. Whatever the packet names, a file lands only in the shared folder, only under a plain map name, and
// nothing else is left behind.
#include "app/map_store.h"
#include "fuzz/record_fuzz.h"
#include "group/player_messages.h"

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1) return 0;
    static const fs::path root = [] {
        fs::path p = fs::temp_directory_path() / ("tolvane-map-fuzz-" + std::to_string(getpid()));
        fs::remove_all(p);
        fs::create_directories(p / "maps" / "shared");
        return p;
    }();
    static const std::string shared = (root / "maps" / "shared").string() + "/";
    const std::vector<uint8_t> in = record_fuzz::Input(Data, Size, record_fuzz::kCrc32);
    static auto packet = [] {
        auto p = rv::MakeSmartStream<rv::T_LgCommStream>();
        p->SetMaxDecompressedSize(4 << 20);
        return p;
    }();
    if (!record_fuzz::Read(*packet, in) || packet->StreamItemType() != rv::crSendMap) return 0;
    auto* cmd = packet->ItemAs<rv::T_CommFileUpdateCmd>();
    if (!cmd) __builtin_trap();
    const std::string stored = rv::StoreReceivedMap(shared, cmd->MapName, cmd->MapFileImage.Memory(),
                                                    cmd->MapFileImage.GetSize(), cmd->sT.MapDateTime);
    if (!stored.empty()) {
        if (!rv::IsPlainMapFileName(cmd->MapName) || stored != shared + cmd->MapName ||
            fs::file_size(stored) != static_cast<uintmax_t>(cmd->MapFileImage.GetSize()))
            __builtin_trap();
    }
    // Exactly what was stored, and nothing above the shared folder.
    size_t inShared = 0, above = 0;
    for (const auto& e : fs::directory_iterator(shared)) inShared += e.path().string() == stored ? 1 : 1000;
    if (inShared != (stored.empty() ? 0u : 1u)) __builtin_trap();
    for (const auto& e : fs::directory_iterator(root)) above += e.path().filename() != "maps";
    for (const auto& e : fs::directory_iterator(root / "maps")) above += e.path().filename() != "shared";
    if (above) __builtin_trap();
    if (!stored.empty()) fs::remove(stored);
    return 0;
}
