// Host blocks, the host-memory buffer and the parser's memory suite, all of
// which take their memory from the host and report its exhaustion with the
// out-of-memory error.
#include "component/api/hostmemory.h"
#include "host_fixture.h"

#include <cstring>
#include <string>

namespace {

using namespace MOK_T_NMT;

class HostMemory : public HostTest {
protected:
    ErrorText outOfMemory() { return textOf(CMOKError::adopt(host::errorAddRef(broker->coreError(1)))); }
};

TEST_F(HostMemory, FreeHostBlockGivesTheBlockBackAndEmptiesTheHolder)
{
    std::size_t blocks = broker->leaks().blocks;
    HostBlock b(10);
    EXPECT_EQ(broker->leaks().blocks, blocks + 1);
    freeHostBlock(b);
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_EQ(broker->leaks().blocks, blocks);
    freeHostBlock(b);  // an empty holder: nothing
    broker->setAllocBudget(0);
    EXPECT_EQ(thrownBy([] { HostBlock none(4); }), outOfMemory());
}

TEST_F(HostMemory, BufferGrowsAndKeepsItsText)
{
    HostBuffer buffer;
    EXPECT_STREQ(buffer.data(), "");
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        buffer.append("abc");
        buffer.append('d');
        expected += "abcd";
    }
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), expected);
    EXPECT_EQ(buffer.data()[buffer.size()], 0);
}

TEST_F(HostMemory, TheParserSuiteGoesToTheHostAndThrowsInsteadOfNull)
{
    void* block = kParserMemorySuite.allocate(8);
    std::memcpy(block, "1234567", 8);
    block = kParserMemorySuite.reallocate(block, 64);
    EXPECT_STREQ(static_cast<char*>(block), "1234567");
    EXPECT_EQ(broker->blockSize(block), 64u);
    broker->setAllocBudget(0);
    EXPECT_EQ(thrownBy([&] { kParserMemorySuite.reallocate(block, 128); }), outOfMemory());
    EXPECT_EQ(thrownBy([&] { kParserMemorySuite.allocate(1); }), outOfMemory());
    broker->clearFaults();
    kParserMemorySuite.release(block);  // the block survived the failed reallocation
    kParserMemorySuite.release(nullptr);
}

}  // namespace
