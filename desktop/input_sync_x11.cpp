#include "input_sync.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// On X the window changes a property of its own: the server's notice of the
// change follows every event queued before it, and carries the server's time.
class X11InputSync final : public InputSync, public QAbstractNativeEventFilter {
public:
    X11InputSync(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t atom, Notice onNotice)
        : connection_(connection), window_(window), atom_(atom), onNotice_(std::move(onNotice))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11InputSync() override
    {
        if (auto *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notice = static_cast<const xcb_property_notify_event_t *>(message);
        if (notice->window != window_ || notice->atom != atom_)
            return false;
        // A notice that came after its wait gave up is still a clock sample.
        if (onNotice_)
            onNotice_(notice->time);
        answered();
        return true; // the window itself has no use for it
    }

private:
    void ask() override
    {
        // Zero bytes replaced: nothing stored, but the server still sends the notice.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom_, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(connection_);
    }

    xcb_connection_t *connection_;
    xcb_window_t window_;
    xcb_atom_t atom_;
    Notice onNotice_;
};

} // namespace

std::unique_ptr<InputSync> InputSync::forX11(QWidget &window, Notice onNotice)
{
    auto *x11 = qApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t *connection = x11->connection();
    static constexpr char kName[] = "_PARRY_INPUT_SYNC";
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(kName)), kName), nullptr);
    if (!reply)
        return nullptr;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return std::make_unique<X11InputSync>(connection, xcb_window_t(window.winId()), atom, std::move(onNotice));
}
