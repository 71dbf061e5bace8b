#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "desktop/audio_speaker.h"
#include "desktop/game_clock.h"
#include "desktop/game_window.h"
#include "game/form1.h"

// How late the game's clock wakes for each tick: the window, its clock and
// its speaker as the game builds them, on the offscreen platform, beside a
// bare periodic precise QTimer in the same process. Prints key=value lines.
// Usage: tick_bench SECONDS

namespace {

struct Lateness {
    std::vector<double> errorsMs; // each wake against its nominal time

    void print(const char *name) const
    {
        std::vector<double> sorted = errorsMs;
        std::sort(sorted.begin(), sorted.end());
        const auto rank = [&](double q) {
            return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
        };
        const double drift = errorsMs.empty() ? 0.0 : errorsMs[std::min<std::size_t>(29, errorsMs.size() - 1)];
        std::printf("%s_ticks=%zu\n%s_median_ms=%.4f\n%s_p99_ms=%.4f\n%s_max_ms=%.4f\n%s_drift30_ms=%.4f\n", name,
                    errorsMs.size(), name, rank(0.5), name, rank(0.99), name, sorted.empty() ? 0.0 : sorted.back(),
                    name, drift);
    }
};

// A periodic 1000 ms precise timer; tick k is due k seconds after its start.
Lateness bareTimer(int seconds)
{
    Lateness result;
    QElapsedTimer epoch;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const double nominal = 1000.0 * double(result.errorsMs.size() + 1);
        result.errorsMs.push_back(double(epoch.nsecsElapsed()) / 1e6 - nominal);
        if (int(result.errorsMs.size()) >= seconds)
            QCoreApplication::exit();
    });
    epoch.start();
    timer.start();
    QCoreApplication::exec();
    return result;
}

// The game's own clock and window. Each wake is measured against the tick the
// schedule armed it for; a round that ends is restarted with a double-click
// on the window, as a player would.
Lateness gameClock(int seconds)
{
    Lateness result;
    QElapsedTimer epoch;
    epoch.start();
    AudioSpeaker speaker;
    Form1 form(speaker);
    const qint64 before = epoch.nsecsElapsed();
    GameClock clock; // the game's time 0
    const double clockStartMs = double(before + epoch.nsecsElapsed()) / 2e6;
    form.load();

    // Connected before the window's own handler, so it sees the tick the
    // clock was armed for.
    QObject::connect(&clock, &GameClock::due, [&] {
        if (const auto nominal = form.nextDue())
            result.errorsMs.push_back(double(epoch.nsecsElapsed()) / 1e6 - clockStartMs - double(*nominal));
    });
    GameWindow window(form, clock);
    QObject::connect(&clock, &GameClock::due, [&] {
        if (clock.now() >= seconds * 1000)
            QCoreApplication::exit();
        else if (!form.nextDue()) {
            const QPointF background(10, 200);
            QMouseEvent doubleClick(QEvent::MouseButtonDblClick, background, window.mapToGlobal(background),
                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &doubleClick);
        }
    });
    window.show();
    QCoreApplication::exec();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 30;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    bareTimer(seconds).print("bare");
    gameClock(seconds).print("game");
    return 0;
}
