#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

#include "desktop/event_time.h"
#include "scene/geometry.h"
#include "desktop/scene_renderer.h"

class Form1;
class GameClock;
class InputSync;
class QInputEvent;
class QMouseEvent;

// The game's one window: a fixed tool window that draws Form1's controls and
// hands mouse, keyboard and clock events to it as plain data. Each input goes
// to Form1 with the time the player made it (EventTime), and each clock tick
// first takes in the input made before it (InputSync), so a press made before
// a blow is judged before it however late the game gets to either.
class GameWindow : public QWidget {
    Q_OBJECT

public:
    GameWindow(Form1 &form, GameClock &clock);
    ~GameWindow() override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Sizes the client area to the scene's, grown to whole device pixels at
    // the window's device pixel ratio.
    void fitClientArea();
    void tick();
    void deliverQueuedInput();
    // Shows what the event changed and waits for the next timer tick, whose
    // time the event may have moved.
    void settle();
    // The game's time in ms at which the player made the event.
    std::int64_t madeAt(const QInputEvent &event);
    // The centre, in twips, of the device pixel under the mouse event; Form1
    // learns the grid the window is drawn at with it.
    Point pressedAt(const QMouseEvent &event);
    // Where the client area starts in the window's buffer, in logical pixels.
    QMargins clientInset() const;

    Form1 &form_;
    GameClock &clock_;
    double pixelsPerTwip_;
    SceneRenderer renderer_;
    EventTime eventTime_;
    std::unique_ptr<InputSync> inputSync_;
    bool inTick_ = false;
};
