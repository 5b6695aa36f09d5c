#include "XDisplayConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace vyxtest::xdisplay
{
    namespace
    {
        /** One connection per display, kept for the process's life. A damage record over the
            root window counts every drawing on the screen, popups included, so a capture is
            taken again only once something was drawn. */
        struct Connection
        {
            Display* display = nullptr;
            int damageEventBase = 0;
            Damage damage = 0;
            std::uint64_t drawn = 0;
            Atom netWmName = 0;

            /** A shared-memory image of the last size read: the server writes a capture straight
                into it, where a plain read sends every pixel through the socket into a new buffer. */
            bool sharedMemory = false;
            XShmSegmentInfo segment {};
            XImage* shared = nullptr;

            void dropSharedImage()
            {
                if (shared == nullptr)
                    return;
                XShmDetach (display, &segment);
                XSync (display, False);
                XDestroyImage (shared);
                shmdt (segment.shmaddr);
                shared = nullptr;
            }

            XImage* sharedImage (const XWindowAttributes& attributes, int width, int height)
            {
                if (! sharedMemory)
                    return nullptr;
                if (shared != nullptr && shared->width == width && shared->height == height)
                    return shared;

                dropSharedImage();
                shared = XShmCreateImage (display, attributes.visual, (unsigned int) attributes.depth, ZPixmap, nullptr, &segment,
                                          (unsigned int) width, (unsigned int) height);
                if (shared == nullptr)
                    return nullptr;

                segment.shmid = shmget (IPC_PRIVATE, (size_t) shared->bytes_per_line * (size_t) height, IPC_CREAT | 0600);
                segment.shmaddr = segment.shmid >= 0 ? static_cast<char*> (shmat (segment.shmid, nullptr, 0)) : reinterpret_cast<char*> (-1);
                segment.readOnly = False;
                shared->data = segment.shmaddr;

                const bool attached = segment.shmaddr != reinterpret_cast<char*> (-1) && XShmAttach (display, &segment);
                if (attached)
                    XSync (display, False);
                // Marked for removal once the server has it: it goes when both sides have let go,
                // however the test process ends.
                if (segment.shmid >= 0)
                    shmctl (segment.shmid, IPC_RMID, nullptr);

                if (! attached)
                {
                    if (segment.shmaddr != reinterpret_cast<char*> (-1))
                        shmdt (segment.shmaddr);
                    shared->data = nullptr;
                    XDestroyImage (shared);
                    shared = nullptr;
                    sharedMemory = false;   // a plain read each time from now on
                    return nullptr;
                }
                return shared;
            }

            /** Reads what the server has sent (all of it after a round trip when `sync`). */
            void readEvents (bool sync)
            {
                if (damage == 0)
                {
                    ++drawn;   // without the extension anything may have changed at any time
                    return;
                }

                if (sync)
                    XSync (display, False);

                while (XPending (display) > 0)
                {
                    XEvent event;
                    XNextEvent (display, &event);
                    if (event.type == damageEventBase + XDamageNotify)
                        ++drawn;
                }
            }
        };

        std::mutex lock;

        int ignoreErrors (Display*, XErrorEvent*) { return 0; }   // a failed request returns no reply

        Connection* connect (const std::string& name)
        {
            // Never torn down: at exit the server may be gone already, and Xlib ends the process
            // on a lost connection. The system frees the shared memory with the process.
            static auto& connections = *new std::map<std::string, std::unique_ptr<Connection>>();

            auto& c = connections[name];
            if (c != nullptr)
                return c->display != nullptr ? c.get() : nullptr;

            c = std::make_unique<Connection>();
            c->display = XOpenDisplay (name.c_str());
            if (c->display == nullptr)
                return nullptr;

            // A window gone between two requests is an error the caller sees as a failed read,
            // where Xlib's default handler would end the process.
            XSetErrorHandler (ignoreErrors);

            c->netWmName = XInternAtom (c->display, "_NET_WM_NAME", False);
            c->sharedMemory = XShmQueryExtension (c->display);
            int errorBase = 0;
            if (XDamageQueryExtension (c->display, &c->damageEventBase, &errorBase))
                c->damage = XDamageCreate (c->display, DefaultRootWindow (c->display), XDamageReportNonEmpty);

            return c.get();
        }

        std::string textProperty (Display* display, Window window, Atom property)
        {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            std::string text;
            if (XGetWindowProperty (display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) == Success
                && data != nullptr && format == 8)
                text.assign (reinterpret_cast<const char*> (data), count);
            if (data != nullptr)
                XFree (data);
            return text;
        }

        /** The window's title: the framework writes WM_NAME as UTF-8, which XFetchName does not read. */
        std::string nameOf (Display* display, Atom netWmName, Window window)
        {
            const auto name = textProperty (display, window, netWmName);
            return name.empty() ? textProperty (display, window, XA_WM_NAME) : name;
        }

        Window findBelow (Display* display, Atom netWmName, Window parent, const std::string& title)
        {
            Window root = 0, parentOfParent = 0, *children = nullptr;
            unsigned int count = 0;
            if (! XQueryTree (display, parent, &root, &parentOfParent, &children, &count))
                return 0;

            Window found = 0;
            for (unsigned int i = 0; i < count && found == 0; ++i)
            {
                XWindowAttributes attributes;
                if (nameOf (display, netWmName, children[i]) == title && XGetWindowAttributes (display, children[i], &attributes)
                    && attributes.map_state == IsViewable)
                    found = children[i];
                else
                    found = findBelow (display, netWmName, children[i], title);
            }

            if (children != nullptr)
                XFree (children);
            return found;
        }
    }

    unsigned long findViewableWindow (const std::string& display, const std::string& title)
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto* c = connect (display);
        return c != nullptr ? findBelow (c->display, c->netWmName, DefaultRootWindow (c->display), title) : 0;
    }

    bool windowOrigin (const std::string& display, unsigned long window, int& x, int& y)
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto* c = connect (display);
        Window child = 0;
        return c != nullptr && XTranslateCoordinates (c->display, window, DefaultRootWindow (c->display), 0, 0, &x, &y, &child);
    }

    std::uint64_t drawings (const std::string& display, std::uint64_t since, int waitMs)
    {
        std::unique_lock<std::mutex> guard (lock);
        auto* c = connect (display);
        if (c == nullptr)
            return since + 1;

        c->readEvents (true);
        if (c->damage == 0 || waitMs <= 0)
            return c->drawn;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
        for (;;)
        {
            if (c->drawn > since)
                return c->drawn;

            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return c->drawn;

            pollfd readable { ConnectionNumber (c->display), POLLIN, 0 };
            guard.unlock();
            ::poll (&readable, 1, (int) left);
            guard.lock();
            c->readEvents (false);
        }
    }

    bool capture (const std::string& display, unsigned long window, const std::function<void (const Pixels&)>& use, std::uint64_t& drawnAt)
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto* c = connect (display);
        if (c == nullptr)
            return false;

        XWindowAttributes attributes;
        Window child = 0;
        int x = 0, y = 0;
        if (! XGetWindowAttributes (c->display, window, &attributes) || attributes.map_state != IsViewable
            || ! XTranslateCoordinates (c->display, window, attributes.root, 0, 0, &x, &y, &child))
            return false;

        // The part of the window on the screen: the server reads no pixels beyond it.
        const int left = x < 0 ? -x : 0, top = y < 0 ? -y : 0;
        const int width = std::min (attributes.width, WidthOfScreen (attributes.screen) - x) - left;
        const int height = std::min (attributes.height, HeightOfScreen (attributes.screen) - y) - top;
        if (width <= 0 || height <= 0)
            return false;

        // What is drawn after the damage is cleared shows up as new damage; what was drawn
        // before it is in the image read after it.
        c->readEvents (false);
        drawnAt = c->drawn;
        if (c->damage != 0)
            XDamageSubtract (c->display, c->damage, None, None);

        XImage* image = c->sharedImage (attributes, width, height);
        struct Destroy { void operator() (XImage* i) const { XDestroyImage (i); } };
        std::unique_ptr<XImage, Destroy> own;
        if (image == nullptr || ! XShmGetImage (c->display, window, image, left, top, AllPlanes))
        {
            own.reset (XGetImage (c->display, window, left, top, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap));
            image = own.get();
        }
        if (image == nullptr)
            return false;

        const unsigned long red = image->red_mask, green = image->green_mask, blue = image->blue_mask;
        if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && red == 0xff0000 && green == 0xff00 && blue == 0xff
            && image->bytes_per_line % 4 == 0)
        {
            use ({ width, height, image->bytes_per_line / 4, reinterpret_cast<const std::uint32_t*> (image->data) });
            return true;
        }

        // Any other layout, pixel by pixel into the one handed on.
        const auto shift = [] (unsigned long mask) { int s = 0; while (mask != 0 && (mask & 1) == 0) { mask >>= 1; ++s; } return s; };
        const int redShift = shift (red), greenShift = shift (green), blueShift = shift (blue);
        std::vector<std::uint32_t> rgb ((size_t) width * (size_t) height);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
            {
                const auto v = XGetPixel (image, column, row);
                rgb[(size_t) row * (size_t) width + (size_t) column]
                    = (std::uint32_t) ((((v & red) >> redShift) << 16) | (((v & green) >> greenShift) << 8) | ((v & blue) >> blueShift));
            }
        use ({ width, height, width, rgb.data() });
        return true;
    }
}
