// The agreement as the build compresses it for the launcher's "LICENSEAGREEMENT" resource: the untagged framing
// (Id 0, the uncompressed size, 0), then one 0-terminated string per line of the text.
#include "stream/little_endian.h"
#include "stream/zlib_framing.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace rv;
namespace ts = testing_support;

TEST(LicenseAgreement, CompressedLineByLineInTheProgramsFraming) {
    const std::string packed = ts::ReadFile(TOLVANE_AGREEMENT_BIN);
    const std::string text = ts::ReadFile(TOLVANE_AGREEMENT_TXT);
    ASSERT_GT(packed.size(), 12u);
    ASSERT_FALSE(text.empty());
    const auto* h = reinterpret_cast<const uint8_t*>(packed.data());
    EXPECT_EQ(GetLE<uint32_t>(h), 0u) << "untagged";
    EXPECT_EQ(GetLE<uint32_t>(h + 8), 0u);

    TStrings lines;
    ASSERT_TRUE(LoadCompressedTStrings(packed.data(), packed.size(), lines));
    TStrings want;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) want.push_back(line);
    EXPECT_EQ(lines, want);
    size_t payload = 0;
    for (const auto& l : want) payload += l.size() + 1;
    EXPECT_EQ(GetLE<uint32_t>(h + 4), payload) << "the uncompressed size";
    EXPECT_LT(packed.size(), text.size() / 2) << "compressed at all";
}
