// The base data line's neutral operations and the in-memory double that
// later engine tests read and write through.
#include "engine/base/dataline.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"

namespace {

class DataLineTest : public ::testing::Test {
protected:
    TestMemory memory;
    RecordingSituation situation;
};

TEST_F(DataLineTest, BareLineAndTheInMemoryDouble)
{
    DataLine bare;
    EXPECT_EQ(bare.getMode(), DLMODE_CLOSED);
    EXPECT_EQ(bare.getName().length(), 0);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(bare.get(situation, buffer, 3), 0);  // a bare line is at its end
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(bare.save(situation, "a", 1), 1);
    EXPECT_EQ(bare.close(situation), 1);

    // The double reads in chunks and leaves a zero behind the bytes read.
    MemoryDataLine in("~XML", "abcdefg", 3);
    EXPECT_TRUE(in.getName() == "~XML");
    std::string got;
    char chunk[6];
    for (int n; (n = in.get(situation, chunk, 5)) > 0;) {
        EXPECT_LE(n, 3);
        EXPECT_EQ(chunk[n], 0);
        got.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "abcdefg");

    MemoryDataLine out("~OUTPUT");
    out.refuseWritesAfter(4);
    EXPECT_EQ(out.save(situation, "abc", 3), 0);
    EXPECT_EQ(out.save(situation, "de", 2), 1);
    EXPECT_EQ(out.written, "abc");
    EXPECT_EQ(out.close(situation), 0);
}

}  // namespace
