#include "input_sync.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

std::unique_ptr<InputSync> InputSync::forWindow(QWidget &window, Notice onNotice)
{
    if (auto sync = forX11(window, onNotice))
        return sync;
    return forWayland(window);
}

InputSync::~InputSync() = default;

bool InputSync::deliverQueued(int giveUpMs)
{
    ask();
    ++asked_;
    QEventLoop loop;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(giveUpMs);
    waiting_ = &loop;
    loop.exec(QEventLoop::ExcludeSocketNotifiers);
    waiting_ = nullptr;
    if (answers_ != asked_)
        return false;
    // The input handled on the way waits in Qt's queue of window system
    // events (Wayland's is dispatched apart from it); it reaches the window
    // now, before the tick.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    return true;
}

void InputSync::answered()
{
    ++answers_;
    if (waiting_ && answers_ == asked_)
        waiting_->quit();
}
