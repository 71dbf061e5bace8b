/*
 * Runs a private sound server as a child process and publishes its address to this process through
 * PULSE_SERVER. Each constructor blocks until its server shows up, exits or times out, so ready()
 * tells whether it can be used. The destructors stop the child and wait for it, but leave the
 * environment variables set.
 */
#include "sound_servers.h"

#include <QFile>
#include <QTest>

#include <csignal>

PulseAudioServer::PulseAudioServer()
{
    const QString socket = dir_.filePath("native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir_.path());
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    env.insert("PULSE_RUNTIME_PATH", dir_.filePath("pulse"));
    server_.setProcessEnvironment(env);
    server_.setStandardErrorFile(QProcess::nullDevice());
    server_.start("pulseaudio",
                  {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--log-level=error", "-F",
                   "/dev/null", "--load=module-null-sink sink_name=null rate=44100 channels=1",
                   "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
    server_.waitForStarted();
    // An early exit ends the wait too, so the state is checked again to tell it from a socket that
    // appeared.
    ready_ = QTest::qWaitFor([&] { return QFile::exists(socket) || server_.state() == QProcess::NotRunning; }, 10000)
             && server_.state() == QProcess::Running;
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    qputenv("PULSE_COOKIE", dir_.filePath("cookie").toUtf8());
}

PulseAudioServer::~PulseAudioServer()
{
    // A stopped process acts on SIGTERM only once continued, so a frozen server would otherwise
    // outlast the wait.
    resume();
    server_.terminate();
    server_.waitForFinished();
}

void PulseAudioServer::kill()
{
    server_.kill();
    server_.waitForFinished();
}

void PulseAudioServer::freeze() const
{
    ::kill(pid_t(server_.processId()), SIGSTOP);
}

void PulseAudioServer::resume() const
{
    // With no process running processId() is 0, and kill(0, ...) would signal this process's whole
    // group.
    if (server_.state() == QProcess::Running)
        ::kill(pid_t(server_.processId()), SIGCONT);
}

PipeWireServer::PipeWireServer()
{
    helper_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The directory after the script becomes its $0; the closing read keeps the shell alive until
    // its input ends.
    helper_.start("bash", {"-c",
                           R"(source "$0/lib.sh" && source "$0/sound_server.sh" \
                              && e2e_start_sound_server pipewire && e2e_hold_pipewire_quantum && echo "$PULSE_SERVER" && read -r)",
                           PARRY_E2E_DIR});
    if (!helper_.waitForStarted())
        return;
    // The helper gives its address once the null sink is the default.
    const bool answered =
        QTest::qWaitFor([&] { return helper_.canReadLine() || helper_.state() == QProcess::NotRunning; }, 30000);
    const QByteArray server = answered ? helper_.readLine().trimmed() : QByteArray();
    ready_ = server.startsWith("unix:") && helper_.state() == QProcess::Running;
    qputenv("PULSE_SERVER", server);
    qunsetenv("PULSE_COOKIE");
}

PipeWireServer::~PipeWireServer()
{
    helper_.closeWriteChannel();
    helper_.waitForFinished();
}
