#include "input_sync.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
// Qt 6.4 hands out the connection only through its platform integration.
#include <qpa/qplatformnativeinterface.h>
#endif

#include <wayland-client.h>

#include <algorithm>
#include <vector>

namespace {

// On Wayland the window asks for wl_display.sync on Qt's own connection: the
// compositor sends its done after every event it sent before, and Qt
// dispatches both in that order. (done carries a serial, not a time: the
// clock mapping takes its samples from the pointer's events alone.)
class WaylandInputSync final : public InputSync {
public:
    explicit WaylandInputSync(wl_display *display) : display_(display) {}

    ~WaylandInputSync() override
    {
        // Answers still on their way must find no listener.
        for (wl_callback *callback : pending_)
            wl_callback_destroy(callback);
    }

private:
    void ask() override
    {
        wl_callback *callback = wl_display_sync(display_);
        wl_callback_add_listener(callback, &kListener, this);
        pending_.push_back(callback);
        wl_display_flush(display_);
    }

    static void done(void *data, wl_callback *callback, std::uint32_t)
    {
        auto *self = static_cast<WaylandInputSync *>(data);
        std::erase(self->pending_, callback);
        wl_callback_destroy(callback);
        self->answered();
    }

    static constexpr wl_callback_listener kListener{&WaylandInputSync::done};

    wl_display *display_;
    std::vector<wl_callback *> pending_;
};

wl_display *waylandDisplay()
{
    if (!qApp)
        return nullptr;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    auto *wayland = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>();
    return wayland ? wayland->display() : nullptr;
#else
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display")) : nullptr;
#endif
}

} // namespace

std::unique_ptr<InputSync> InputSync::forWayland(QWidget &)
{
    wl_display *display = waylandDisplay();
    if (!display)
        return nullptr;
    return std::make_unique<WaylandInputSync>(display);
}
