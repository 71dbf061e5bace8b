#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <string>

// Private sound servers, each with a null sink named `null`. Starting one
// points PULSE_SERVER at it, so this process's speakers, and every program it
// starts, reach it alone. Both wait for Qt's event loop, which needs a
// QCoreApplication.

// PulseAudio in a temporary directory.
class PulseAudioServer {
public:
    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    bool ready() const { return ready_; }
    std::string socketPath() const { return dir_.filePath("native").toStdString(); }
    void kill();
    // A server that hangs: it takes connections but answers nothing.
    void freeze() const;
    void resume() const;

private:
    QTemporaryDir dir_;
    QProcess server_;
    bool ready_ = false;
};

// PipeWire with WirePlumber and its pulse service, as desktops run them:
// started by the end-to-end tests' own helper, which stops them all once its
// input closes. Its graph runs no faster than 21 ms a cycle, as the helper
// explains.
class PipeWireServer {
public:
    PipeWireServer();
    ~PipeWireServer();
    PipeWireServer(const PipeWireServer &) = delete;
    PipeWireServer &operator=(const PipeWireServer &) = delete;

    bool ready() const { return ready_; }

private:
    QProcess helper_;
    bool ready_ = false;
};
