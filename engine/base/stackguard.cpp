// The stack-depth limit from the thread's stack bounds.
#include "engine/base/stackguard.h"

#include <pthread.h>

#include <algorithm>

#include "engine/base/situation.h"

std::uintptr_t stackLimitBelow(const void* entryFrame)
{
    const auto entry = reinterpret_cast<std::uintptr_t>(entryFrame);
    const std::uintptr_t fallback = entry > kFixedStackBudget ? entry - kFixedStackBudget : 0;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return fallback;
    void* low = nullptr;
    std::size_t size = 0;
    const int failed = pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    if (failed || !low || !size)
        return fallback;
    const auto bottom = reinterpret_cast<std::uintptr_t>(low);
    const std::uintptr_t top = bottom + size;
    if (entry < bottom || entry >= top)
        return fallback;
    const std::uintptr_t margin = std::max<std::uintptr_t>(size / 8, kStackMargin);
    const std::uintptr_t limit = bottom + margin;
    // A small stack, or a thread already deeper than the margin, keeps half
    // of what is left: a limit below the stack's bottom would guard nothing.
    return limit < entry ? limit : bottom + (entry - bottom) / 2;
}

StackLimitScope::StackLimitScope(Situation& situation) : situation_(situation), saved_(situation.stackLimit())
{
    if (!saved_)
        situation.setStackLimit(stackLimitBelow(__builtin_frame_address(0)));
}

StackLimitScope::~StackLimitScope()
{
    situation_.setStackLimit(saved_);
}

int reportStackExhausted(Situation& situation)
{
    situation.reportMessage(MT_ERROR, kStackExhausted, Str(), Str());
    return 1;
}
