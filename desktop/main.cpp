#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "desktop/audio_speaker.h"
#include "desktop/game_clock.h"
#include "desktop/game_window.h"
#include "game/form1.h"

namespace {

constexpr char kNoDisplay[] = "parry: no display available\n";

bool displayNamed()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Qt aborts when no platform plugin can connect to a display. While the
// application starts, its fatal message ends the program with one line and
// status 1 instead, and its other messages wait until start-up succeeds.
struct HeldMessage {
    QtMsgType type;
    QString text;
};
std::vector<HeldMessage> heldMessages;

void holdStartupMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplay, stderr);
        std::_Exit(1);
    }
    heldMessages.push_back({type, text});
}

} // namespace

int main(int, char *argv[])
{
    if (!displayNamed()) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    int qtArgc = 1; // the game takes no command line
    const QtMessageHandler previousHandler = qInstallMessageHandler(holdStartupMessage);
    QApplication app(qtArgc, argv);
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage &message : heldMessages)
        qt_message_output(message.type, QMessageLogContext(), message.text);
    heldMessages.clear();

    int status = 0;
    {
        AudioSpeaker speaker;
        Form1 form(speaker);
        GameClock clock; // the game's time 0: the tick at load
        form.load();
        GameWindow window(form, clock);
        window.show();
        status = app.exec();
    }
    // The game's own objects are gone, its sound stream closed. Qt 6.4's
    // Wayland plugin can hang in its own teardown (~QWaylandDisplay waits for
    // its event thread, which may be left blocked in wl_display_read_events
    // once the window has closed), so the process ends here, with nothing of
    // the game's left to lose.
    std::fflush(nullptr);
    std::_Exit(status);
}
