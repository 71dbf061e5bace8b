#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include "take.h"

// What the null sink plays, recorded from its monitor as the sound test of the
// whole game does. The recording is read while it grows: a test waits until
// it holds what it needs, never for a fixed time.
class Recording {
public:
    Recording();
    ~Recording();
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    bool started() const { return started_; }
    Take take() const;
    // Waits, generously, until the recording holds what `enough` asks.
    Take waitFor(const std::function<bool(const Take &)> &enough, int timeoutMs = 20000) const;

private:
    QTemporaryDir file_;
    QProcess parec_;
    bool started_ = false;
};
