#pragma once
// How a stand-in for the game was started, and the record of it that the tests read ("stand_in_game.json" in the
// working folder: one JSON object with command_line as the platform gives it, argv, folder, and the network file
// mpNetCfg.txt found there, empty when there is none).

#include <string>
#include <vector>

struct TStandInStart {
    std::string CommandLine;
    std::vector<std::string> Args; // without the program
    std::string Folder;
    std::string NetCfg;
    bool HasNetCfg = false;
};

TStandInStart ReadStandInStart(int argc, char** argv);
// Writes stand_in_game.json into the working folder; false when it cannot be written.
bool WriteStandInRecord(const TStandInStart& Start);
