// A malloc-backed memory hook for tests, with the library's contract (never
// null; failure throws TestOutOfMemory), a count of live blocks for leak
// checks and a budget that makes the k-th allocation fail.
#pragma once

#include <cstddef>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/base/memory.h"

struct TestOutOfMemory : std::runtime_error {
    TestOutOfMemory() : std::runtime_error("out of memory (test hook)") {}
};

class TestMemory {
public:
    // Installs the hook for the object's lifetime and restores the previous one.
    TestMemory();
    ~TestMemory();
    TestMemory(const TestMemory&) = delete;
    TestMemory& operator=(const TestMemory&) = delete;

    // Blocks allocated and not yet released since installation.
    static long liveBlocks();
    // Allocations (and reallocations) made since installation.
    static long allocations();
    // The k-th allocation from now (1-based) and every later one fail; 0 lifts it.
    static void failAfter(long k);
};

// Runs body with the k-th allocation failing for k = 1, 2, ... until body
// completes without a failure. After each failed run the live block count must
// be back where it was (the caller's objects destroyed inside body). Answers
// the number of allocations of the complete run.
template <typename Body>
long forEveryFailingAllocation(Body body)
{
    for (long k = 1;; ++k) {
        long before = TestMemory::liveBlocks();
        long startCount = TestMemory::allocations();
        TestMemory::failAfter(k);
        bool failed = false;
        try {
            body();
        } catch (const TestOutOfMemory&) {
            failed = true;
        }
        TestMemory::failAfter(0);
        EXPECT_EQ(TestMemory::liveBlocks(), before) << "leak after failing allocation " << k;
        if (!failed)
            return TestMemory::allocations() - startCount;
        if (k > 1000000) {
            ADD_FAILURE() << "body never completes";
            return -1;
        }
    }
}
