// compress_lines: a build tool. Writes a text file's lines as a compressed string list in the untagged compressed
// framing (each line followed by a 0 byte), the form of the installer's "LICENSEAGREEMENT" resource.
//
//   compress_lines IN.txt OUT.bin
//
// Line ends may be LF or CR LF; an empty file gives an empty list. Exit code 0, or 1 with the reason on stderr.
#include "foundation/streams.h"
#include "stream/string_io.h"
#include "stream/zlib_framing.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compress_lines IN.txt OUT.bin\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "compress_lines: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rv::TStrings lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    try {
        rv::TMemoryStream payload;
        rv::SaveTStringsToStream(lines, payload);
        rv::TMemoryStream packed;
        if (!rv::CompressStreamToStream(payload, packed)) {
            std::fprintf(stderr, "compress_lines: compression failed\n");
            return 1;
        }
        packed.SaveToFile(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "compress_lines: %s\n", e.what());
        return 1;
    }
    return 0;
}
