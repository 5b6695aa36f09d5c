// Replaces the global allocation functions so a test can count what one thread allocates while it
// runs audio code. Only the arming thread is counted; everything else allocates as usual.
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    // Both variables are thread_local, so each thread has its own flag and tally and no locking or
    // atomics are needed.
    thread_local bool armed = false;
    thread_local long long allocations = 0;

    void* countedAlloc (std::size_t size)
    {
        // Counted before malloc runs, so an attempt that fails is counted too. Frees are not
        // counted.
        if (armed)
            ++allocations;
        // malloc may return null for zero bytes, which would look like a failure here, so a
        // request for 0 asks for 1.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* countedAlignedAlloc (std::size_t size, std::align_val_t align)
    {
        if (armed)
            ++allocations;
        const auto a = static_cast<std::size_t> (align);
        // aligned_alloc wants a size that is a multiple of the alignment. For 20 bytes at
        // alignment 32, (20 + 31) / 32 * 32 gives 32.
        const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
        if (void* p = std::aligned_alloc (a, rounded))
            return p;
        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // This form must report failure as null: an exception leaving a noexcept function would end
    // the program.
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
// free() takes blocks from both malloc and aligned_alloc, so every delete form below can share it.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace vyxtest
{
    ScopedAllocationCounter::ScopedAllocationCounter()
    {
        // Cleared before arming, so each counter starts at zero. Counters on one thread must not
        // overlap, as they share this tally.
        allocations = 0;
        armed = true;
    }

    ScopedAllocationCounter::~ScopedAllocationCounter() { armed = false; }

    // Reads the calling thread's tally, so call it on the thread that made the counter.
    long long ScopedAllocationCounter::count() const { return allocations; }
}
