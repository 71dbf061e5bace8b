// virtual_pointer WIDTH HEIGHT: one pointer device on
// $WAYLAND_DISPLAY's seat, kept for as long as standard input stays open, so
// that the window under it keeps pointer focus between commands. A headless
// compositor has no pointer of its own. It presses through wlroots' virtual
// pointer (sway) or, where the compositor offers that instead, KWin's fake
// input, whose absolute motion is in logical pixels: the output's at scale 1.
// Commands, one a line:
//
//   move X Y [QX QY]
//                 the pointer to the centre of pixel X,Y of the WIDTHxHEIGHT
//                 output layout, so that no rounding moves it to a neighbour;
//                 or QX,QY quarters of a pixel into it (1, 2 or 3 each): on
//                 a scaled output a pixel's centre may fall on the edge
//                 between two of a window's pixels
//   down [B]      button B pressed (1 left, 2 middle, 3 right; default 1)
//   up [B]        button B released
//   click [B]     down and up
//   press [B]     down and up, and prints "pressed MS": the time it was
//                 stamped with (wlroots' protocol only)
//   sync          prints "ok" once the compositor has handled all the above
//
// Through wlroots' protocol each event is stamped with CLOCK_MONOTONIC in
// milliseconds, the moment the command was read: the time a player made it.
// KWin stamps fake input itself, on the same clock, as it handles it, which
// this tool asks of it at once.
#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Globals {
    wl_seat *seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *manager = nullptr;
    org_kde_kwin_fake_input *fakeInput = nullptr;
};

// Absolute motion came with version 3.
constexpr std::uint32_t fakeInputVersion = 3;

void announce(void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t version)
{
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
        globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= fakeInputVersion)
        globals->fakeInput = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fakeInputVersion));
}

void forget(void *, wl_registry *, std::uint32_t) {}

const wl_registry_listener registryListener{announce, forget};

std::uint32_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint32_t(std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000);
}

std::uint32_t buttonCode(int button)
{
    switch (button) {
    case 1: return BTN_LEFT;
    case 2: return BTN_MIDDLE;
    case 3: return BTN_RIGHT;
    default: return 0;
    }
}

// The device, on whichever protocol the compositor offers. Coordinates are in
// quarters of the output's pixels.
class Pointer {
public:
    Pointer(const Globals &globals, std::uint32_t width, std::uint32_t height)
        : fakeInput_(globals.fakeInput), width_(width), height_(height)
    {
        if (globals.manager)
            wlr_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
        else if (fakeInput_)
            org_kde_kwin_fake_input_authenticate(fakeInput_, "parry tests", "the end-to-end tests' presses");
    }
    Pointer(const Pointer &) = delete;
    Pointer &operator=(const Pointer &) = delete;
    ~Pointer()
    {
        if (wlr_)
            zwlr_virtual_pointer_v1_destroy(wlr_);
    }

    void move(std::uint32_t time, std::uint32_t qx, std::uint32_t qy)
    {
        if (wlr_) {
            zwlr_virtual_pointer_v1_motion_absolute(wlr_, time, qx, qy, 4 * width_, 4 * height_);
            zwlr_virtual_pointer_v1_frame(wlr_);
        } else {
            org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput_, wl_fixed_from_double(qx / 4.0),
                                                            wl_fixed_from_double(qy / 4.0));
        }
    }

    void button(std::uint32_t time, std::uint32_t code, wl_pointer_button_state state)
    {
        if (wlr_) {
            zwlr_virtual_pointer_v1_button(wlr_, time, code, state);
            zwlr_virtual_pointer_v1_frame(wlr_);
        } else {
            org_kde_kwin_fake_input_button(fakeInput_, code, state);
        }
    }

private:
    zwlr_virtual_pointer_v1 *wlr_ = nullptr;
    org_kde_kwin_fake_input *fakeInput_ = nullptr;
    std::uint32_t width_;
    std::uint32_t height_;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: virtual_pointer WIDTH HEIGHT\n");
        return 2;
    }
    const auto width = std::uint32_t(std::strtoul(argv[1], nullptr, 10));
    const auto height = std::uint32_t(std::strtoul(argv[2], nullptr, 10));
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual_pointer: cannot connect to the compositor\n");
        return 1;
    }
    Globals globals;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.manager && !globals.fakeInput) {
        std::fprintf(stderr, "virtual_pointer: the compositor offers neither virtual pointers nor fake input\n");
        return 1;
    }
    int status = 0;
    {
        Pointer pointer(globals, width, height);
        wl_display_roundtrip(display);

        std::string line;
        while (status == 0 && std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::string command;
            in >> command;
            const std::uint32_t time = nowMs();
            if (command == "move") {
                long x = -1, y = -1, qx = 2, qy = 2;
                in >> x >> y;
                if (!(in >> qx >> qy))
                    qx = qy = 2;
                if (x < 0 || y < 0 || x >= long(width) || y >= long(height) || qx < 1 || qx > 3 || qy < 1
                    || qy > 3) {
                    std::fprintf(stderr, "virtual_pointer: no pixel %s\n", line.c_str());
                    status = 2;
                    break;
                }
                pointer.move(time, 4 * std::uint32_t(x) + std::uint32_t(qx), 4 * std::uint32_t(y) + std::uint32_t(qy));
            } else if (command == "down" || command == "up" || command == "click" || command == "press") {
                int button = 1;
                in >> button;
                const std::uint32_t code = buttonCode(button);
                if (!code) {
                    std::fprintf(stderr, "virtual_pointer: no button %s\n", line.c_str());
                    status = 2;
                    break;
                }
                if (command != "up")
                    pointer.button(time, code, WL_POINTER_BUTTON_STATE_PRESSED);
                if (command != "down")
                    pointer.button(time, code, WL_POINTER_BUTTON_STATE_RELEASED);
                if (command == "press") {
                    std::printf("pressed %u\n", time);
                    std::fflush(stdout);
                }
            } else if (command == "sync") {
                if (wl_display_roundtrip(display) < 0) {
                    status = 1;
                    break;
                }
                std::printf("ok\n");
                std::fflush(stdout);
                continue;
            } else if (!command.empty()) {
                std::fprintf(stderr, "virtual_pointer: unknown command %s\n", line.c_str());
                status = 2;
                break;
            }
            if (wl_display_flush(display) < 0)
                status = 1;
        }
        if (status == 1)
            std::fprintf(stderr, "virtual_pointer: lost the compositor\n");
    }
    if (globals.manager)
        zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    // Newer XML (KWin 6) gives fake input a destroy request, from version 5,
    // which the generated _destroy would send to the version 3 bound here: a
    // protocol error. Only the proxy goes; the compositor frees its side at
    // the disconnect.
    if (globals.fakeInput)
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(globals.fakeInput));
    if (globals.seat)
        wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return status;
}
