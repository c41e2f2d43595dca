#pragma once
// Keeps the process's working folder across a scope: a file dialog or the game start moves it, and the launcher's
// relative names must not follow. Main thread (the working folder belongs to the process).

#include <filesystem>
#include <system_error>

namespace rv {

class TKeepWorkingFolder {
public:
    TKeepWorkingFolder() { FFolder = std::filesystem::current_path(FError); }
    ~TKeepWorkingFolder() {
        if (!FError) std::filesystem::current_path(FFolder, FError);
    }
    TKeepWorkingFolder(const TKeepWorkingFolder&) = delete;
    TKeepWorkingFolder& operator=(const TKeepWorkingFolder&) = delete;

private:
    std::filesystem::path FFolder;
    std::error_code FError;
};

} // namespace rv
