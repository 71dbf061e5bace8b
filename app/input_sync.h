#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <memory>

class QEventLoop;
class QWidget;

// Makes the X server hand over every input event it holds for the window.
// After a stall (the game's thread held still, a busy machine) the game's
// clock may wake before the input made meanwhile has been read from the X
// connection. The window changes a property of its own; the server's notice
// of that change follows every event queued before it, so once the notice
// has been handled, so has that input. The notice carries the server's time:
// a sample for the clock mapping as well.
class InputSync : public QAbstractNativeEventFilter {
public:
    using Notice = std::function<void(std::uint32_t serverTimeMs)>;

    // Empty where the application does not run on X.
    static std::unique_ptr<InputSync> forWindow(QWidget &window, Notice onNotice);
    ~InputSync() override;
    InputSync(const InputSync &) = delete;
    InputSync &operator=(const InputSync &) = delete;

    // Handles events until the notice arrives, taking no socket notifier's
    // (the clock's) events meanwhile; gives up after giveUpMs. True if the
    // notice came.
    bool deliverQueued(int giveUpMs);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct X11;
    InputSync(std::unique_ptr<X11> x11, Notice onNotice);

    std::unique_ptr<X11> x11_;
    Notice onNotice_;
    QEventLoop *waiting_ = nullptr;
    std::uint64_t sent_ = 0;
    std::uint64_t received_ = 0;
};
