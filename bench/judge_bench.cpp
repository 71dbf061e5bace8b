#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "desktop/game_clock.h"
#include "desktop/game_window.h"
#include "game/form1.h"
#include "game/speaker.h"

// How often the game judges a press on the right side of a blow's tick when
// it is held still around that tick. The real window, clock and form run under
// the X server named by DISPLAY, or on Wayland under a sway named by
// WAYLAND_DISPLAY and SWAYSOCK (QT_QPA_PLATFORM=wayland); a second connection
// presses the shown target within 30 ms either side of the blow's tick
// (XTEST on X, a virtual pointer on Wayland), while the game's thread is held
// still for a random 0 to 300 ms from just before the press. The blow is
// blocked if and only if the press came before its tick. Beside the game's
// figure stands the one its handling time alone would give: a press counted
// before the tick only if the game handled it before the tick fell due.
// Prints key=value lines.
// Usage: judge_bench SECONDS

namespace {

std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleepUntilNs(std::int64_t ns)
{
    const timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) { }
}

class Silent : public Speaker {
public:
    void beep(int) override { ++bursts; }
    int bursts = 0;
};

// The player: pointer motion and button presses at given CLOCK_MONOTONIC
// instants, from a thread and a connection of its own.
class Player {
public:
    enum class Kind { Motion, Press, Release };
    struct Step {
        std::int64_t atNs;
        Kind kind;
        int x = 0, y = 0; // screen (X root, Wayland output layout) pixels, for motion
    };

    virtual ~Player()
    {
        if (thread_.joinable())
            thread_.join();
    }

    // Plays the steps from a thread; the time each was sent is kept in sentNs.
    void play(std::vector<Step> steps)
    {
        if (thread_.joinable())
            thread_.join();
        steps_ = std::move(steps);
        sentNs.assign(steps_.size(), 0);
        thread_ = std::thread([this] {
            for (std::size_t i = 0; i < steps_.size(); ++i) {
                sleepUntilNs(steps_[i].atNs);
                // Before the request: the event cannot be stamped earlier.
                sentNs[i] = monotonicNs();
                send(steps_[i], sentNs[i]);
            }
        });
    }

    std::vector<std::int64_t> sentNs;

protected:
    virtual void send(const Step &step, std::int64_t nowNs) = 0;
    // Called by a back-end's destructor, before its connection goes.
    void finish()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::vector<Step> steps_;
    std::thread thread_;
};

class XtestPlayer final : public Player {
public:
    XtestPlayer() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_)) {
            std::fputs("judge_bench: no X display\n", stderr);
            std::exit(1);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        auto *reply = xcb_test_get_version_reply(connection_, xcb_test_get_version(connection_, 2, 2), nullptr);
        if (!reply) {
            std::fputs("judge_bench: the X server has no XTEST\n", stderr);
            std::exit(1);
        }
        std::free(reply);
    }
    ~XtestPlayer() override
    {
        finish();
        xcb_disconnect(connection_);
    }

private:
    void send(const Step &s, std::int64_t) override
    {
        const std::uint8_t type = s.kind == Kind::Motion  ? XCB_MOTION_NOTIFY
                                  : s.kind == Kind::Press ? XCB_BUTTON_PRESS
                                                          : XCB_BUTTON_RELEASE;
        xcb_test_fake_input(connection_, type, s.kind == Kind::Motion ? 0 : 1, XCB_CURRENT_TIME,
                            s.kind == Kind::Motion ? root_ : XCB_NONE, std::int16_t(s.x), std::int16_t(s.y), 0);
        xcb_flush(connection_);
    }

    xcb_connection_t *connection_;
    xcb_window_t root_;
};

// A pointer device of the player's own on the compositor's seat, on the
// wlroots virtual-pointer protocol, stamped with the send time in ms (the
// game's clock, CLOCK_MONOTONIC, as a compositor's input usually is). The
// output layout is the 1280x1024 one bench/run gives sway.
class VirtualPointerPlayer final : public Player {
public:
    static constexpr std::uint32_t kWidth = 1280, kHeight = 1024;

    VirtualPointerPlayer() : display_(wl_display_connect(nullptr))
    {
        if (!display_) {
            std::fputs("judge_bench: no Wayland compositor\n", stderr);
            std::exit(1);
        }
        wl_registry *registry = wl_display_get_registry(display_);
        static constexpr wl_registry_listener kListener{
            [](void *data, wl_registry *r, std::uint32_t name, const char *interface, std::uint32_t) {
                auto *self = static_cast<VirtualPointerPlayer *>(data);
                if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
                    self->manager_ = static_cast<zwlr_virtual_pointer_manager_v1 *>(
                        wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
            },
            [](void *, wl_registry *, std::uint32_t) {}};
        wl_registry_add_listener(registry, &kListener, this);
        wl_display_roundtrip(display_);
        wl_registry_destroy(registry);
        if (!manager_) {
            std::fputs("judge_bench: the compositor offers no virtual pointers\n", stderr);
            std::exit(1);
        }
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, nullptr);
        wl_display_roundtrip(display_);
    }
    ~VirtualPointerPlayer() override
    {
        finish();
        zwlr_virtual_pointer_v1_destroy(pointer_);
        zwlr_virtual_pointer_manager_v1_destroy(manager_);
        wl_display_roundtrip(display_);
        wl_display_disconnect(display_);
    }

private:
    void send(const Step &s, std::int64_t nowNs) override
    {
        const auto ms = std::uint32_t(std::uint64_t(nowNs) / 1'000'000);
        if (s.kind == Kind::Motion) {
            // Half-pixel units: the pixel's centre.
            zwlr_virtual_pointer_v1_motion_absolute(pointer_, ms, 2 * std::uint32_t(s.x) + 1,
                                                    2 * std::uint32_t(s.y) + 1, 2 * kWidth, 2 * kHeight);
        } else {
            zwlr_virtual_pointer_v1_button(pointer_, ms, BTN_LEFT,
                                           s.kind == Kind::Press ? WL_POINTER_BUTTON_STATE_PRESSED
                                                                 : WL_POINTER_BUTTON_STATE_RELEASED);
        }
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_flush(display_);
    }

    wl_display *display_;
    zwlr_virtual_pointer_manager_v1 *manager_ = nullptr;
    zwlr_virtual_pointer_v1 *pointer_ = nullptr;
};

struct Trial {
    double sentFromTickMs; // when the player sent the press, against the tick's due time
    double heldMs;
    double handledFromTickMs = 1e9; // when the window got the press
    std::optional<std::uint32_t> stampMs = {}; // the window system's stamp of it
    bool blocked = false;
};

// Where the press fell against the tick: before (true), after (false) or on
// the tick's own millisecond (empty), by the window system's stamp where it
// keeps time on CLOCK_MONOTONIC as Xvfb does and as the virtual pointer's
// stamps are (the stamp then follows the player's send time within
// milliseconds), else by the send time.
// within30 says whether it fell within 30 ms of the tick.
struct Placed {
    std::optional<bool> before;
    bool within30;
};

Placed place(const Trial &t, std::int64_t tickNs)
{
    const double tickMs = double(tickNs) / 1e6;
    const double sentMs = tickMs + t.sentFromTickMs;
    if (t.stampMs) {
        // The stamp's 32 bits against the send time's.
        const auto sent = std::int64_t(sentMs);
        const double stamp = double(sent + std::int32_t(*t.stampMs - std::uint32_t(sent)));
        if (stamp > sentMs - 2 && stamp < sentMs + 50) {
            const bool within = stamp + 1 > tickMs - 30 && stamp < tickMs + 30;
            if (stamp + 1 <= tickMs)
                return {true, within};
            if (stamp >= tickMs)
                return {false, within};
            return {std::nullopt, within};
        }
    }
    return {t.sentFromTickMs < 0, std::abs(t.sentFromTickMs) <= 30};
}

} // namespace

int main(int argc, char *argv[])
{
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    std::unique_ptr<Player> playerOwned;
    if (wayland)
        playerOwned = std::make_unique<VirtualPointerPlayer>();
    else
        playerOwned = std::make_unique<XtestPlayer>();
    Player &player = *playerOwned;
    Silent speaker;
    Form1 form(speaker);
    GameClock clock;
    form.load();
    // The animation timer's next tick: the blow falls on it. Learnt from a
    // wake-up that moves the attack on (the clock's own ticks fall between
    // them in every round after the first) and kept from one blow to the next.
    std::optional<std::int64_t> timer1Due;
    std::optional<std::int64_t> wokenFor;
    int stepBefore = 0;
    // Connected before the window's handler, so it sees the tick due.
    QObject::connect(&clock, &GameClock::due, [&] {
        wokenFor = form.nextDue();
        stepBefore = form.state.AttackStep;
    });
    GameWindow window(form, clock);
    QObject::connect(&clock, &GameClock::due, [&] {
        if (wokenFor && form.state.AttackStep != stepBefore && form.controls.Timer1.Interval() > 0)
            timer1Due = *wokenFor + form.controls.Timer1.Interval();
    });
    window.show();

    std::mt19937 rng(20261213);
    struct Done {
        Trial trial;
        std::int64_t tickNs;
    };
    std::vector<Done> trials;
    std::optional<Trial> current;
    std::int64_t currentTickNs = 0;
    const double pixelsPerTwip = window.logicalDpiX() / 1440.0;
    // A Wayland client cannot learn where its window is: sway moves it to a
    // place of ours, and no trial starts before it has.
    std::optional<QPoint> origin;
    if (!wayland) {
        origin = window.mapToGlobal(QPoint(0, 0));
    } else {
        QTimer::singleShot(300, [&] {
            const std::string appId = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
            const std::string move = "swaymsg '[app_id=\"" + appId + "\"] move absolute position 64 64' >/dev/null";
            if (std::system(move.c_str()) != 0) {
                std::fputs("judge_bench: sway would not move the window\n", stderr);
                std::exit(1);
            }
            origin = QPoint(64, 64);
        });
    }
    const auto root = [&](Point twips) {
        return *origin + QPoint(int(twips.x * pixelsPerTwip), int(twips.y * pixelsPerTwip));
    };

    // The window's handling time and the X stamp of each press, taken before
    // the game sees it.
    struct PressWatch : QObject {
        std::function<void(std::uint32_t)> onPress;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress && onPress)
                onPress(std::uint32_t(static_cast<QMouseEvent *>(event)->timestamp()));
            return false;
        }
    } watch;
    watch.onPress = [&](std::uint32_t stamp) {
        if (current && current->handledFromTickMs > 1e8) {
            current->handledFromTickMs = double(monotonicNs() - currentTickNs) / 1e6;
            current->stampMs = stamp;
        }
    };
    window.installEventFilter(&watch);

    const std::int64_t endNs = clock.startNs() + std::int64_t(seconds) * 1'000'000'000;
    // Looks at the game every 50 ms: sets up a trial while a target shows
    // with its blow far enough ahead, restarts a round that has ended.
    QTimer look;
    look.setInterval(50);
    bool restarting = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (monotonicNs() > endNs && !current) {
            QCoreApplication::quit();
            return;
        }
        if (!origin)
            return;
        if (!form.nextDue()) {
            timer1Due.reset();
            // Not before the last blow's trial is done with the player.
            if (!restarting && !current) {
                restarting = true;
                const QPoint at = root(Point{4000, 2000});
                const std::int64_t t = monotonicNs() + 20'000'000;
                using K = Player::Kind;
                player.play({{t, K::Motion, at.x(), at.y()},
                             {t + 10'000'000, K::Press},
                             {t + 40'000'000, K::Release},
                             {t + 120'000'000, K::Press},
                             {t + 150'000'000, K::Release}});
            }
            return;
        }
        restarting = false;
        if (current || !timer1Due)
            return;
        const Label *target = nullptr;
        for (const Label *l : {&form.controls.Lab6, &form.controls.Lab5, &form.controls.Lab3, &form.controls.Lab7})
            if (l->Visible)
                target = l;
        const std::int64_t tickNs = clock.startNs() + *timer1Due * 1'000'000;
        if (!target || tickNs - monotonicNs() < 300'000'000 || tickNs - monotonicNs() > 1'000'000'000)
            return;
        Trial trial{std::uniform_real_distribution<double>(-30, 30)(rng),
                    std::uniform_real_distribution<double>(0, 300)(rng)};
        const QPoint at = root(Point{float(target->Left) + float(target->Width) / 2,
                                     float(target->Top) + float(target->Height) / 2});
        const auto ms = [](double v) { return std::int64_t(v * 1e6); };
        using K = Player::Kind;
        player.play({{tickNs - ms(250), K::Motion, at.x(), at.y()},
                     {tickNs - ms(150), K::Motion, at.x() + 1, at.y()},
                     {tickNs - ms(60), K::Motion, at.x(), at.y()},
                     {tickNs + ms(trial.sentFromTickMs), K::Press},
                     {tickNs + ms(trial.sentFromTickMs + 40), K::Release}});
        current = trial;
        currentTickNs = tickNs;
        const int burstsBefore = speaker.bursts;
        // The hold: the game's thread does nothing from 35 ms before the tick.
        const std::int64_t holdFrom = tickNs - ms(35);
        QTimer::singleShot(std::max(0, int((holdFrom - monotonicNs()) / 1'000'000)), Qt::PreciseTimer,
                           [holdFrom, held = trial.heldMs, ms] {
                               sleepUntilNs(std::max(holdFrom, monotonicNs()) + ms(held));
                           });
        QTimer::singleShot(std::max(0, int((tickNs - monotonicNs()) / 1'000'000)) + 700, [&, burstsBefore] {
            current->blocked = speaker.bursts == burstsBefore;
            // The player's send time is the press's time to a fraction of a
            // millisecond unless the machine kept it from the window system.
            current->sentFromTickMs = double(player.sentNs[3] - currentTickNs) / 1e6;
            trials.push_back({*current, currentTickNs});
            current.reset();
        });
    });
    look.start();
    QApplication::exec();

    int right = 0, rightByHandling = 0, placed = 0, onTheTick = 0, pressesSeen = 0;
    for (const auto &[t, tickNs] : trials) {
        pressesSeen += t.handledFromTickMs < 1e8;
        const Placed where = place(t, tickNs);
        if (!where.within30)
            continue; // the machine kept the player from pressing in time
        if (!where.before) {
            ++onTheTick;
            continue;
        }
        ++placed;
        right += t.blocked == *where.before;
        rightByHandling += (t.handledFromTickMs < 0) == *where.before;
    }
    const double n = std::max(1, placed);
    std::printf("judge_trials=%d\njudge_on_the_tick=%d\njudge_presses_sent=%zu\njudge_presses_seen=%d\n"
                "judge_right_pct=%.2f\njudge_by_handling_right_pct=%.2f\n",
                placed, onTheTick, trials.size(), pressesSeen, 100.0 * right / n, 100.0 * rightByHandling / n);
    for (const auto &[t, tickNs] : trials) {
        const Placed where = place(t, tickNs);
        std::fprintf(stderr, "press sent %+7.2f ms, %s%s, held %6.1f ms, handled %+8.2f ms: %s%s\n",
                     t.sentFromTickMs, !where.before ? "on the tick" : *where.before ? "before" : "after",
                     where.within30 ? "" : " (beyond 30 ms)", t.heldMs, t.handledFromTickMs,
                     t.blocked ? "blocked" : "landed",
                     where.before && t.blocked != *where.before ? "  WRONG" : "");
    }
    return 0;
}
