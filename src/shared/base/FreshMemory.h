#pragma once
// Large blocks that a program fills at once (a listing of the whole
// catalogue), faulted in with one call instead of one fault for each 4 KiB
// page as they are written: on the first listing of a process, the faults
// were where the time went.

#include <cstddef>
#include <memory>
#include <new>

// A fresh block of `bytes`; throws std::bad_alloc. Give it back with the
// same size.
void* MapFreshBlock(std::size_t bytes);
void UnmapFreshBlock(void* block, std::size_t bytes) noexcept;

// An allocator for containers that grow to megabytes in one step (a
// reserve): such allocations take fresh blocks, small ones the heap.
template <class T> struct FreshMemoryAllocator {
    using value_type = T;
    static constexpr std::size_t LargeBytes = std::size_t(1) << 20;

    FreshMemoryAllocator() = default;
    template <class U> FreshMemoryAllocator(const FreshMemoryAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= LargeBytes)
            return static_cast<T*>(MapFreshBlock(bytes));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= LargeBytes)
            UnmapFreshBlock(p, bytes);
        else
            std::allocator<T>().deallocate(p, n);
    }
    template <class U> bool operator==(const FreshMemoryAllocator<U>&) const noexcept { return true; }
};
