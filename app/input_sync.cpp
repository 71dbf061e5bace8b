/*
 * Makes a round trip to the X server by touching a window property and running a nested event loop
 * until the notice comes back. deliverQueued() counts what it sends; nativeEventFilter(),
 * installed by forWindow(), counts the notices and ends the loop once the two counts agree.
 */
#include "input_sync.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// The connection belongs to Qt and is only borrowed, so nothing here closes it.
struct InputSync::X11 {
    xcb_connection_t *connection;
    xcb_window_t window;
    xcb_atom_t atom;
};

std::unique_ptr<InputSync> InputSync::forWindow(QWidget &window, Notice onNotice)
{
    auto *x11 = qApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t *connection = x11->connection();
    static constexpr char kName[] = "_PARRY_INPUT_SYNC";
    // Waits for the server's answer; the 0 has the atom created if it does not exist yet.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(kName)), kName), nullptr);
    if (!reply)
        return nullptr;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    // winId() creates the native window if there is none yet.
    auto sync = std::unique_ptr<InputSync>(
        new InputSync(std::make_unique<X11>(X11{connection, xcb_window_t(window.winId()), atom}), std::move(onNotice)));
    QCoreApplication::instance()->installNativeEventFilter(sync.get());
    return sync;
}

InputSync::InputSync(std::unique_ptr<X11> x11, Notice onNotice) : x11_(std::move(x11)), onNotice_(std::move(onNotice))
{
}

InputSync::~InputSync()
{
    // The application object may already be gone when this is destroyed.
    if (auto *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool InputSync::deliverQueued(int giveUpMs)
{
    // Zero bytes replaced: nothing stored, but the server still sends the notice.
    xcb_change_property(x11_->connection, XCB_PROP_MODE_REPLACE, x11_->window, x11_->atom, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    // Without the flush the request could stay in xcb's buffer while the loop waits for its
    // notice.
    xcb_flush(x11_->connection);
    ++sent_;
    QEventLoop loop;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(giveUpMs);
    waiting_ = &loop;
    loop.exec(QEventLoop::ExcludeSocketNotifiers);
    waiting_ = nullptr;
    // After a wait that timed out, sent is 1 and received 0; the next wait makes sent 2, so the
    // late notice (1) does not end it, but the second does.
    return received_ == sent_;
}

bool InputSync::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by a client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notice = static_cast<const xcb_property_notify_event_t *>(message);
    if (notice->window != x11_->window || notice->atom != x11_->atom)
        return false;
    // A notice that came after its wait gave up is still a clock sample, but
    // only the latest one ends a wait.
    ++received_;
    if (onNotice_)
        onNotice_(notice->time);
    if (waiting_ && received_ == sent_)
        waiting_->quit();
    return true; // the window itself has no use for it
}
