// screen_watch: when a pixel of $WAYLAND_DISPLAY's first output changes, on
// the compositor's own clock. A page's frame is on the screen at the output
// commit that first holds it; wlroots' screen copy fills a frame at a commit
// and stamps it with that commit's time (CLOCK_MONOTONIC), which grim does
// not print. Commands, one a line:
//
//   watch X Y     copies the pixel at X,Y (the output's logical pixels) at
//                 every commit from now on; prints "watching X Y", and after
//                 it
//                   change READY_MS PREVIOUS_MS R G B
//                 for the first copy and for each copy whose colour differs
//                 from the one before: READY_MS is its commit's time, and
//                 PREVIOUS_MS the time of the copy before (0 for the first),
//                 so that a caller can tell whether a commit between the two
//                 may have gone unseen
//   stop          no more copies
//   sync          prints "ok" once the compositor has handled all the above
//
// A copy is asked for again as soon as the last one is ready, so each commit
// is seen unless the machine holds this tool back longer than a refresh.
#include <wayland-client.h>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

struct Globals {
    wl_shm *shm = nullptr;
    wl_output *output = nullptr;
    zwlr_screencopy_manager_v1 *manager = nullptr;
};

void announce(void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t)
{
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0)
        globals->shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, wl_output_interface.name) == 0 && !globals->output)
        globals->output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0)
        globals->manager = static_cast<zwlr_screencopy_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
}

void forget(void *, wl_registry *, std::uint32_t) {}

const wl_registry_listener registryListener{announce, forget};

using Rgb = std::array<int, 3>;

// One shared-memory buffer, made for the first copy's size and kept: every
// copy is of the same one pixel.
class ShmBuffer {
public:
    ShmBuffer() = default;
    ShmBuffer(const ShmBuffer &) = delete;
    ShmBuffer &operator=(const ShmBuffer &) = delete;
    ~ShmBuffer() { release(); }

    wl_buffer *take(wl_shm *shm, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                    std::uint32_t stride)
    {
        if (buffer_ && format == format_ && width == width_ && height == height_ && stride == stride_)
            return buffer_;
        release();
        size_ = std::size_t(stride) * height;
        const int fd = memfd_create("screen_watch", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(size_)) < 0) {
            if (fd >= 0)
                close(fd);
            return nullptr;
        }
        void *map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        data_ = static_cast<unsigned char *>(map);
        wl_shm_pool *pool = wl_shm_create_pool(shm, fd, int(size_));
        buffer_ = wl_shm_pool_create_buffer(pool, 0, int(width), int(height), int(stride), format);
        wl_shm_pool_destroy(pool);
        close(fd);
        format_ = format, width_ = width, height_ = height, stride_ = stride;
        return buffer_;
    }

    // The first pixel, by the buffer's format; none for a format not known.
    std::optional<Rgb> firstPixel() const
    {
        if (!data_)
            return std::nullopt;
        const unsigned char *p = data_;
        switch (format_) {
        case WL_SHM_FORMAT_ARGB8888:
        case WL_SHM_FORMAT_XRGB8888: return Rgb{p[2], p[1], p[0]}; // little-endian B, G, R, A
        case WL_SHM_FORMAT_ABGR8888:
        case WL_SHM_FORMAT_XBGR8888: return Rgb{p[0], p[1], p[2]};
        default: return std::nullopt;
        }
    }

private:
    void release()
    {
        if (buffer_)
            wl_buffer_destroy(buffer_);
        if (data_)
            munmap(data_, size_);
        buffer_ = nullptr, data_ = nullptr;
    }

    wl_buffer *buffer_ = nullptr;
    unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t format_ = 0, width_ = 0, height_ = 0, stride_ = 0;
};

class Watcher {
public:
    explicit Watcher(const Globals &globals) : globals_(globals) {}
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;
    ~Watcher() { drop(); }

    void watch(int x, int y)
    {
        drop();
        x_ = x, y_ = y, watching_ = true, last_.reset(), previousMs_ = 0;
        next();
    }

    void stop()
    {
        watching_ = false;
        drop();
    }

    bool failed() const { return failed_; }

private:
    static void onBuffer(void *data, zwlr_screencopy_frame_v1 *frame, std::uint32_t format, std::uint32_t width,
                         std::uint32_t height, std::uint32_t stride)
    {
        auto *self = static_cast<Watcher *>(data);
        wl_buffer *buffer = self->buffer_.take(self->globals_.shm, format, width, height, stride);
        if (!buffer) {
            self->failed_ = true;
            return;
        }
        zwlr_screencopy_frame_v1_copy(frame, buffer);
    }

    static void onFlags(void *, zwlr_screencopy_frame_v1 *, std::uint32_t) {}

    static void onReady(void *data, zwlr_screencopy_frame_v1 *, std::uint32_t secHi, std::uint32_t secLo,
                        std::uint32_t nsec)
    {
        auto *self = static_cast<Watcher *>(data);
        const double ms = double((std::uint64_t(secHi) << 32) | secLo) * 1000 + nsec / 1e6;
        const std::optional<Rgb> rgb = self->buffer_.firstPixel();
        if (!rgb) {
            self->failed_ = true;
            return;
        }
        if (!self->last_ || *self->last_ != *rgb) {
            std::printf("change %.3f %.3f %d %d %d\n", ms, self->previousMs_, (*rgb)[0], (*rgb)[1], (*rgb)[2]);
            std::fflush(stdout);
        }
        self->last_ = rgb, self->previousMs_ = ms;
        self->drop();
        if (self->watching_)
            self->next();
    }

    static void onFailed(void *data, zwlr_screencopy_frame_v1 *)
    {
        static_cast<Watcher *>(data)->failed_ = true;
    }

    static void onDamage(void *, zwlr_screencopy_frame_v1 *, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t)
    {
    }

    static constexpr zwlr_screencopy_frame_v1_listener listener_{onBuffer, onFlags, onReady, onFailed, onDamage};

    void next()
    {
        frame_ = zwlr_screencopy_manager_v1_capture_output_region(globals_.manager, 0, globals_.output, x_, y_, 1, 1);
        zwlr_screencopy_frame_v1_add_listener(frame_, &listener_, this);
    }

    void drop()
    {
        if (frame_)
            zwlr_screencopy_frame_v1_destroy(frame_);
        frame_ = nullptr;
    }

    const Globals &globals_;
    ShmBuffer buffer_;
    zwlr_screencopy_frame_v1 *frame_ = nullptr;
    int x_ = 0, y_ = 0;
    bool watching_ = false, failed_ = false;
    std::optional<Rgb> last_;
    double previousMs_ = 0;
};

} // namespace

int main()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_watch: cannot connect to the compositor\n");
        return 1;
    }
    Globals globals;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.shm || !globals.output || !globals.manager) {
        std::fprintf(stderr, "screen_watch: the compositor offers no screen copy of an output\n");
        return 1;
    }
    int status = 0;
    {
        Watcher watcher(globals);
        std::string pending;
        bool open = true;
        while (open && status == 0) {
            wl_display_flush(display);
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wl_display_get_fd(display), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                break;
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (wl_display_dispatch(display) < 0) {
                    std::fprintf(stderr, "screen_watch: the compositor is gone\n");
                    status = 1;
                }
            }
            if (watcher.failed()) {
                std::fprintf(stderr, "screen_watch: the compositor made no copy\n");
                status = 1;
            }
            if (!(fds[0].revents & (POLLIN | POLLHUP)))
                continue;
            char chunk[256];
            const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0) {
                open = false;
                continue;
            }
            pending.append(chunk, std::size_t(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                std::istringstream in(pending.substr(0, end));
                std::string command;
                in >> command;
                if (command == "watch") {
                    int x = -1, y = -1;
                    in >> x >> y;
                    if (x < 0 || y < 0) {
                        std::fprintf(stderr, "screen_watch: no pixel %s\n", pending.substr(0, end).c_str());
                        status = 2;
                        break;
                    }
                    watcher.watch(x, y);
                    // What comes after this line is of the new pixel.
                    std::printf("watching %d %d\n", x, y);
                    std::fflush(stdout);
                } else if (command == "stop") {
                    watcher.stop();
                } else if (command == "sync") {
                    wl_display_roundtrip(display);
                    std::printf("ok\n");
                    std::fflush(stdout);
                } else if (!command.empty()) {
                    std::fprintf(stderr, "screen_watch: no command %s\n", command.c_str());
                    status = 2;
                    break;
                }
            }
        }
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
