// Interposes the C allocator and pthread_mutex_lock for the whole test program, counting only on
// a thread that armed a RealtimeProbe. Without a sanitizer the hooks forward to glibc's own
// entry points; with one, its runtime owns malloc and reports through its allocation hooks.
#include "RealtimeProbe.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <dlfcn.h>
#include <pthread.h>

#include "Sanitizers.h"

#if VYX_SANITIZED
// Declared here: GCC ships no allocator_interface.h, though its runtimes export the call.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
#endif

namespace
{
    // Initial-exec TLS of the executable: reading it never allocates.
    thread_local bool armed = false;
    thread_local long long allocationCount = 0;
    thread_local long long freeCount = 0;
    thread_local long long lockCount = 0;

    inline void noteAllocation() noexcept { if (armed) ++allocationCount; }
    inline void noteFree (const volatile void* p) noexcept { if (armed && p != nullptr) ++freeCount; }
}

#if VYX_SANITIZED
namespace
{
    void mallocHook (const volatile void*, std::size_t) { noteAllocation(); }
    void freeHook (const volatile void* p) { noteFree (p); }

    [[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
}
#else
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();

        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        void* p = __libc_memalign (alignment, size);

        if (p == nullptr && size != 0)
            return ENOMEM;

        *result = p;
        return 0;
    }

    void free (void* p)
    {
        noteFree (p);
        __libc_free (p);
    }
}
#endif

namespace
{
    using MutexLockFn = int (*) (pthread_mutex_t*);

    MutexLockFn findRealMutexLock() { return reinterpret_cast<MutexLockFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock")); }

    // Looked up before main, so a counted lock never runs the dynamic linker.
    const MutexLockFn realMutexLock = findRealMutexLock();
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (armed)
        ++lockCount;

    return (realMutexLock != nullptr ? realMutexLock : findRealMutexLock()) (mutex);
}

namespace vyxtest
{
    RealtimeProbe::RealtimeProbe()
        : wasArmed (armed), savedAllocations (allocationCount), savedFrees (freeCount), savedLocks (lockCount)
    {
        allocationCount = freeCount = lockCount = 0;
        armed = true;
    }

    RealtimeProbe::~RealtimeProbe()
    {
        // A probe inside another adds its counts to the outer one.
        armed = wasArmed;
        allocationCount += savedAllocations;
        freeCount += savedFrees;
        lockCount += savedLocks;
    }

    long long RealtimeProbe::allocations() const { return allocationCount; }
    long long RealtimeProbe::frees() const       { return freeCount; }
    long long RealtimeProbe::locks() const       { return lockCount; }

    std::string RealtimeProbe::report() const
    {
        const Pause pause;
        return std::to_string (allocations()) + " allocations, " + std::to_string (frees()) + " frees, "
             + std::to_string (locks()) + " mutex locks on the armed thread";
    }

    RealtimeProbe::Pause::Pause() : wasArmed (armed) { armed = false; }
    RealtimeProbe::Pause::~Pause() { armed = wasArmed; }
}
