// Runs a test body on a thread of its own with a stack of a chosen size, so
// that deep recursion is measured against a known stack, not the runner's.
#pragma once

#include <pthread.h>

#include <cstddef>

#include <gtest/gtest.h>

template <typename Fn>
void onThreadWithStack(std::size_t bytes, Fn fn)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto body = [](void* f) -> void* {
        (*static_cast<Fn*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &fn), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}
