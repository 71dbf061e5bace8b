#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/game_clock.h"
#include "desktop/game_window.h"
#include "game/form1.h"
#include "game/speaker.h"

// Tick to screen: from a tick's due time to the moment the X server's pixels
// of the window change. The window runs in this process under the X server
// named by DISPLAY; a thread with a connection of its own watches the window
// through the DAMAGE extension, as any other client could, and notes when
// each change is reported. The floor is a plain widget of the same size that
// the same clock wakes to repaint in a new colour. Prints key=value lines.
// Usage: frame_bench SECONDS (for each of the two)

namespace {

std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class Silent : public Speaker {
public:
    void beep(int) override { }
};

// When the server reported each change to a window's pixels.
class DamageWatch {
public:
    explicit DamageWatch(xcb_window_t window) : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_)) {
            std::fputs("frame_bench: no X display\n", stderr);
            std::exit(1);
        }
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(connection_, &xcb_damage_id);
        auto *version = ext && ext->present ? xcb_damage_query_version_reply(
                            connection_, xcb_damage_query_version(connection_, 1, 1), nullptr)
                                            : nullptr;
        if (!version) {
            std::fputs("frame_bench: the X server has no DAMAGE\n", stderr);
            std::exit(1);
        }
        std::free(version);
        notify_ = std::uint8_t(ext->first_event + XCB_DAMAGE_NOTIFY);
        damage_ = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage_, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(connection_);
        thread_ = std::thread([this] { run(); });
    }
    ~DamageWatch()
    {
        stop_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }

    std::vector<std::int64_t> changes() const
    {
        std::lock_guard lock(mutex_);
        return changesNs_;
    }

private:
    void run()
    {
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (!stop_) {
            poll(&fd, 1, 20);
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7F) == notify_) {
                    const std::int64_t at = monotonicNs();
                    {
                        std::lock_guard lock(mutex_);
                        changesNs_.push_back(at);
                    }
                    // Emptied, so the next change is reported again.
                    xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE);
                    xcb_flush(connection_);
                }
                std::free(event);
            }
        }
    }

    xcb_connection_t *connection_;
    std::uint8_t notify_ = 0;
    xcb_damage_damage_t damage_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::int64_t> changesNs_;
    std::thread thread_;
};

// Each due time's first change after it, in ms.
std::vector<double> delays(const std::vector<std::int64_t> &dueNs, const std::vector<std::int64_t> &changesNs)
{
    std::vector<double> out;
    for (const std::int64_t due : dueNs) {
        const auto next = std::lower_bound(changesNs.begin(), changesNs.end(), due);
        if (next != changesNs.end() && *next - due < 500'000'000)
            out.push_back(double(*next - due) / 1e6);
    }
    return out;
}

void print(const char *name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto rank = [&](double q) {
        return values.empty() ? 0.0 : values[std::min(values.size() - 1, std::size_t(q * double(values.size())))];
    };
    std::printf("frame_%s_ticks=%zu\nframe_%s_median_ms=%.4f\nframe_%s_p99_ms=%.4f\nframe_%s_max_ms=%.4f\n", name,
                values.size(), name, rank(0.5), name, rank(0.99), name, values.empty() ? 0.0 : values.back());
}

void runFor(int seconds)
{
    const std::int64_t end = monotonicNs() + std::int64_t(seconds) * 1'000'000'000;
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (monotonicNs() >= end)
            QCoreApplication::quit();
    });
    stop.start(100);
    QApplication::exec();
}

// Lets the window map and paint its first frame before anything is measured.
void settle(QWidget &window)
{
    window.show();
    const std::int64_t until = monotonicNs() + 700'000'000;
    while (monotonicNs() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// From each tick's due time to the end of the window's handler, which has
// handed the frame to the X server.
std::vector<double> sentMs;

std::vector<double> game(int seconds)
{
    Silent speaker;
    Form1 form(speaker);
    GameClock clock;
    form.load();
    std::vector<std::int64_t> dueNs;
    // Connected before the window's own handler, so it sees the tick due.
    QObject::connect(&clock, &GameClock::due, [&] {
        if (const auto due = form.nextDue())
            dueNs.push_back(clock.startNs() + *due * 1'000'000);
    });
    GameWindow window(form, clock);
    // Connected after the window's handler: its frame has gone to the server.
    QObject::connect(&clock, &GameClock::due, [&] {
        if (!dueNs.empty())
            sentMs.push_back(double(monotonicNs() - dueNs.back()) / 1e6);
        if (!form.nextDue()) {
            const QPointF background(10, 200);
            QMouseEvent doubleClick(QEvent::MouseButtonDblClick, background, window.mapToGlobal(background),
                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &doubleClick);
        }
    });
    settle(window);
    dueNs.clear();
    sentMs.clear();
    DamageWatch watch(xcb_window_t(window.winId()));
    runFor(seconds);
    return delays(dueNs, watch.changes());
}

// A widget of the game's size that shows a new colour at each wake-up.
class Bare : public QWidget {
public:
    explicit Bare(GameClock &clock) : clock_(clock)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(335, 239);
        connect(&clock_, &GameClock::due, this, [this] {
            dueNs.push_back(clock_.startNs() + next_ * 1'000'000);
            dark_ = !dark_;
            update();
            next_ += 1000;
            clock_.armFor(next_);
        });
        clock_.armFor(next_);
    }

    std::vector<std::int64_t> dueNs;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), dark_ ? QColor(0, 0, 128) : QColor(0, 0, 192));
    }

private:
    GameClock &clock_;
    std::int64_t next_ = 1000;
    bool dark_ = false;
};

std::vector<double> bare(int seconds)
{
    GameClock clock;
    Bare window(clock);
    settle(window);
    window.dueNs.clear();
    DamageWatch watch(xcb_window_t(window.winId()));
    runFor(seconds);
    return delays(window.dueNs, watch.changes());
}

} // namespace

int main(int argc, char *argv[])
{
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    print("bare", bare(seconds));
    print("game", game(seconds));
    print("game_sent", sentMs);
    return 0;
}
