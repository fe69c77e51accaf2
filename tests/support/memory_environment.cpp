// Installs the test memory hook for the whole test binary that compiles this
// file in (see kyr_add_test's MEMORY_ENVIRONMENT).
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/test_memory.h"

namespace {
class MemoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { memory_ = std::make_unique<TestMemory>(); }
    void TearDown() override { memory_.reset(); }

private:
    std::unique_ptr<TestMemory> memory_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);
}  // namespace
