// Starts a program under X and times it from its start to its first painted
// frame: the first top-level window it maps, once the given pixels of that
// window show the given colours. Then, after a settling time, reads the
// process's peak resident memory and ends it.
//
// Usage: first_frame [--settle MS] [--pixel X,Y,RRGGBB]... -- PROGRAM [ARG]...
// Prints map_ms=, first_frame_ms=, peak_rss_kib= lines; status 1 on timeout.

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Pixel {
    int x = 0, y = 0;
    std::uint32_t rgb = 0;
};

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long statusKb(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// The colour at x,y of a window, or none while it cannot be read.
bool pixelIs(xcb_connection_t *c, xcb_window_t window, const Pixel &p)
{
    auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(p.x), std::int16_t(p.y), 1, 1,
                                ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(c, cookie, nullptr),
                                                                        &std::free);
    if (!reply || xcb_get_image_data_length(reply.get()) < 4)
        return false;
    const std::uint8_t *d = xcb_get_image_data(reply.get());
    return ((std::uint32_t(d[2]) << 16 | std::uint32_t(d[1]) << 8 | d[0]) & 0xFFFFFF) == p.rgb;
}

int fail(const char *message, pid_t child)
{
    std::fprintf(stderr, "first_frame: %s\n", message);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    int settleMs = 1000;
    std::vector<Pixel> pixels;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--settle") && i + 1 < argc) {
            settleMs = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--pixel") && i + 1 < argc) {
            Pixel p;
            unsigned rgb = 0;
            if (std::sscanf(argv[++i], "%d,%d,%x", &p.x, &p.y, &rgb) != 3)
                return fail("--pixel takes X,Y,RRGGBB", 0);
            p.rgb = rgb;
            pixels.push_back(p);
        }
    }
    if (i + 1 >= argc)
        return fail("usage: first_frame [--settle MS] [--pixel X,Y,RRGGBB]... -- PROGRAM [ARG]...", 0);

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return fail("cannot connect to the X server", 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the server listens for the map before the program starts.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const double start = nowMs();
    pid_t child = 0;
    if (posix_spawn(&child, argv[i + 1], nullptr, nullptr, argv + i + 1, environ) != 0)
        return fail("cannot start the program", 0);

    xcb_window_t window = 0;
    double mapped = 0;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!window) {
        if (nowMs() - start > 20000)
            return fail("no window mapped within 20 s", child);
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(c), &std::free);
        if (!event) {
            poll(&fd, 1, 5);
            continue;
        }
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event.get());
            if (map->event == root && !map->override_redirect) {
                window = map->window;
                mapped = nowMs();
            }
        }
    }

    for (;;) {
        bool painted = true;
        for (const Pixel &p : pixels)
            painted = painted && pixelIs(c, window, p);
        if (painted)
            break;
        if (nowMs() - start > 20000)
            return fail("the window was not painted within 20 s", child);
        usleep(250);
    }
    const double painted = nowMs();

    usleep(useconds_t(settleMs) * 1000);
    const long peak = statusKb(child, "VmHWM");
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    xcb_disconnect(c);
    std::printf("map_ms=%.2f\nfirst_frame_ms=%.2f\npeak_rss_kib=%ld\n", mapped - start, painted - start, peak);
    return 0;
}
