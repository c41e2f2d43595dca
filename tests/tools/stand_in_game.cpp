// A stand-in for the game: records how the launcher started it in "stand_in_game.json" in its working folder
// (stand_in_record.h), then exits.
#include "tests/tools/stand_in_record.h"

int main(int argc, char** argv) { return WriteStandInRecord(ReadStandInStart(argc, argv)) ? 0 : 4; }
