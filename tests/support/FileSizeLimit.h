#pragma once

#include <csignal>
#include <sys/resource.h>

namespace vyxtest
{
    /** Files of this process may not grow past `bytes` while it lives, as on a full disk. */
    class ScopedFileSizeLimit
    {
    public:
        explicit ScopedFileSizeLimit (rlim_t bytes) : oldHandler (std::signal (SIGXFSZ, SIG_IGN))
        {
            getrlimit (RLIMIT_FSIZE, &old);
            auto tight = old;
            tight.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &tight);
        }

        ~ScopedFileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &old);
            std::signal (SIGXFSZ, oldHandler);
        }

    private:
        rlimit old {};
        void (*oldHandler) (int);
    };
}
