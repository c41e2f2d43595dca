/*
 * Collects how the process was started and saves it as one line of JSON in stand_in_game.json. The
 * details are the probed command line, the arguments without the program, the current folder and
 * the contents of mpNetCfg.txt. Both files are found relative to the working folder.
 */
#include "tests/tools/stand_in_record.h"

#include "tests/tools/cmdline_probe.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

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

TStandInStart ReadStandInStart(int argc, char** argv) {
    TStandInStart s;
    s.CommandLine = ProbeCommandLine(argc, argv);
    for (int i = 1; i < argc; ++i) s.Args.emplace_back(argv[i]);
    std::error_code ec;
    // If the folder cannot be read, it is left empty instead of throwing.
    s.Folder = std::filesystem::current_path(ec).string();
    std::ifstream net("mpNetCfg.txt", std::ios::binary);
    s.HasNetCfg = static_cast<bool>(net);
    // The file is read in binary, so carriage returns are kept as they are.
    if (net) s.NetCfg.assign(std::istreambuf_iterator<char>(net), {});
    return s;
}

bool WriteStandInRecord(const TStandInStart& Start) {
    std::string args = "[";
    for (size_t i = 0; i < Start.Args.size(); ++i) {
        if (i > 0) args += ',';
        args += Quoted(Start.Args[i]);
    }
    args += "]";
    std::FILE* f = std::fopen("stand_in_game.json", "wb");
    if (!f) return false;
    // When the network file is absent, net_cfg is written as an empty string.
    std::fprintf(f, "{\"command_line\":%s,\"argv\":%s,\"folder\":%s,\"net_cfg\":%s}\n",
                 Quoted(Start.CommandLine).c_str(), args.c_str(), Quoted(Start.Folder).c_str(),
                 Quoted(Start.NetCfg).c_str());
    // A write error may only show up when the file is closed, so fclose decides the result.
    return std::fclose(f) == 0;
}
