#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <optional>

// The game's clock in milliseconds, 0 when it is made (at load), and one
// precise single-shot timer that wakes the game when its next tick falls due.
class GameClock : public QObject {
    Q_OBJECT

public:
    GameClock();

    std::int64_t now() const;
    // Fires due() at that time, at once if it has passed; empty: never.
    void armFor(std::optional<std::int64_t> dueTime);

signals:
    void due();

private:
    QElapsedTimer elapsed_;
    QTimer timer_;
};
