// The shared library's own global operator new and delete, in every
// replaceable form: they forward to the library's allocation pair, so nothing
// the library allocates reaches the process's heap. The version script keeps
// them local, so the host's operators are never interposed. Built only into
// the shared library; test programs keep the C runtime's operators.
#include "engine/base/memory.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace {
// Host blocks are 16-byte aligned; a stricter alignment gets a larger block
// with the original address stored just below the aligned one.
constexpr std::size_t kHostAlignment = 16;

void* allocateAligned(std::size_t size, std::size_t alignment)
{
    if (alignment <= kHostAlignment)
        return allocateMemory(size);
    std::size_t extra = alignment + sizeof(void*);
    if (size > SIZE_MAX - extra)
        throwOutOfMemory();
    void* raw = allocateMemory(size + extra);
    auto base = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    auto aligned = (base + alignment - 1) & ~(std::uintptr_t(alignment) - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void releaseAligned(void* block, std::size_t alignment) noexcept
{
    if (!block)
        return;
    if (alignment <= kHostAlignment)
        releaseMemory(block);
    else
        releaseMemory(static_cast<void**>(block)[-1]);
}

template <typename F>
void* orNull(F allocate) noexcept
{
    try {
        return allocate();
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

void* operator new(std::size_t size) { return allocateMemory(size); }
void* operator new[](std::size_t size) { return allocateMemory(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return orNull([=] { return allocateMemory(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return orNull([=] { return allocateMemory(size); });
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, std::size_t(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return orNull([=] { return allocateAligned(size, std::size_t(a)); });
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return orNull([=] { return allocateAligned(size, std::size_t(a)); });
}

void operator delete(void* block) noexcept { releaseMemory(block); }
void operator delete[](void* block) noexcept { releaseMemory(block); }
void operator delete(void* block, std::size_t) noexcept { releaseMemory(block); }
void operator delete[](void* block, std::size_t) noexcept { releaseMemory(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { releaseMemory(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { releaseMemory(block); }
void operator delete(void* block, std::align_val_t a) noexcept { releaseAligned(block, std::size_t(a)); }
void operator delete[](void* block, std::align_val_t a) noexcept { releaseAligned(block, std::size_t(a)); }
void operator delete(void* block, std::size_t, std::align_val_t a) noexcept { releaseAligned(block, std::size_t(a)); }
void operator delete[](void* block, std::size_t, std::align_val_t a) noexcept { releaseAligned(block, std::size_t(a)); }
void operator delete(void* block, std::align_val_t a, const std::nothrow_t&) noexcept
{
    releaseAligned(block, std::size_t(a));
}
void operator delete[](void* block, std::align_val_t a, const std::nothrow_t&) noexcept
{
    releaseAligned(block, std::size_t(a));
}
