#pragma once

#include <QWidget>

#include "scene/geometry.h"
#include "scene/renderer.h"

class Form1;
class GameClock;

// The game's one window: a fixed tool window that draws Form1's controls and
// hands mouse, keyboard and clock events to it as plain data.
class GameWindow : public QWidget {
    Q_OBJECT

public:
    GameWindow(Form1 &form, GameClock &clock);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void tick();
    // Shows what the event changed and waits for the next timer tick, whose
    // time the event may have moved.
    void settle();
    Point toTwips(QPointF pixels) const;

    Form1 &form_;
    GameClock &clock_;
    double pixelsPerTwip_;
    SceneRenderer renderer_;
};
