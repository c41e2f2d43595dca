// A stand-in for the game: records how the launcher started it in "stand_in_game.json" in its working folder
// (one JSON object: command_line as the platform gives it, argv, folder, and the network file it found there),
// then exits.
#include "tests/tools/cmdline_probe.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Quoted(const std::string& S) {
    std::string out = "\"";
    for (unsigned char c : S) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    std::string args = "[";
    for (int i = 1; i < argc; ++i) {
        if (i > 1) args += ',';
        args += Quoted(argv[i]);
    }
    args += "]";
    std::ifstream net("mpNetCfg.txt", std::ios::binary);
    const std::string netCfg = net ? std::string(std::istreambuf_iterator<char>(net), {}) : std::string();
    std::FILE* f = std::fopen("stand_in_game.json", "wb");
    if (!f) return 4;
    std::fprintf(f, "{\"command_line\":%s,\"argv\":%s,\"folder\":%s,\"net_cfg\":%s}\n",
                 Quoted(ProbeCommandLine(argc, argv)).c_str(), args.c_str(),
                 Quoted(std::filesystem::current_path().string()).c_str(), Quoted(netCfg).c_str());
    std::fclose(f);
    return 0;
}
