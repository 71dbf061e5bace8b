#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QEventLoop;
class QWidget;

// Makes the window system hand over every input event it holds for the
// window before a tick runs. After a stall (the game's thread held still, a
// busy machine) the game's clock may wake before the input made meanwhile
// has been read from the window system's connection. The window asks the
// window system for a round trip on that same connection; its answer follows
// every event sent before it, so once the answer has been handled, so has
// that input.
//
// One back-end per window system: X (a property change and its notice) and
// Wayland (wl_display.sync and its done).
class InputSync {
public:
    // The window system's time, in ms, carried by an answer: a sample for
    // the clock mapping. Only X's answers carry one.
    using Notice = std::function<void(std::uint32_t stampMs)>;

    // Empty where the application runs on neither X nor Wayland.
    static std::unique_ptr<InputSync> forWindow(QWidget &window, Notice onNotice);
    virtual ~InputSync();
    InputSync(const InputSync &) = delete;
    InputSync &operator=(const InputSync &) = delete;

    // Handles events until the answer arrives, taking no socket notifier's
    // (the clock's) events meanwhile, then delivers the input handled on the
    // way; gives up after giveUpMs. True if the answer came.
    bool deliverQueued(int giveUpMs);

protected:
    InputSync() = default;
    // Sends the window system a request whose answer follows all it has sent.
    virtual void ask() = 0;
    // The back-end calls this for each answer, in the order asked. An answer
    // that came after its wait gave up ends no later wait: only the latest
    // one does.
    void answered();

private:
    static std::unique_ptr<InputSync> forX11(QWidget &window, Notice onNotice);
    static std::unique_ptr<InputSync> forWayland(QWidget &window);

    QEventLoop *waiting_ = nullptr;
    std::uint64_t asked_ = 0;
    std::uint64_t answers_ = 0;
};
