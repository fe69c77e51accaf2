// The stack-depth limit of a job: computed once from the thread's stack
// bounds at the job's entry frame and kept in the situation, so that deep
// recursion in any layer ends with error 111 instead of a crash.
#pragma once

#include <cstdint>

class Situation;

// Error code of a run whose nesting reached the stack limit.
inline constexpr int kStackExhausted = 111;
// Kept free below the limit: enough for a document() parse and
// serialisation at the deepest point. An eighth of the stack, at least this.
inline constexpr std::uintptr_t kStackMargin = 256 * 1024;
// Used below the entry frame when the thread's bounds are unknown.
inline constexpr std::uintptr_t kFixedStackBudget = 1024 * 1024;

// The lowest frame address a job entered at entryFrame may use.
std::uintptr_t stackLimitBelow(const void* entryFrame);

// Whether the caller's frame lies below the situation's limit (0: unchecked).
#define KYR_STACK_EXHAUSTED(situation) \
    (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < (situation).stackLimit())

// Sets the situation's limit for the job whose entry frame holds it, unless
// an outer job set one already; the outer limit is restored at the end.
class StackLimitScope {
public:
    explicit StackLimitScope(Situation& situation);
    ~StackLimitScope();
    StackLimitScope(const StackLimitScope&) = delete;
    StackLimitScope& operator=(const StackLimitScope&) = delete;

private:
    Situation& situation_;
    std::uintptr_t saved_;
};

// Reports error 111 (no arguments) through the situation; answers 1.
int reportStackExhausted(Situation& situation);
