/*
 * Turns Qt's mouse, keyboard and timer events into calls on the form, with positions in twips and
 * times read from the clock. Handlers that pass an event on end in settle(), which asks for a
 * repaint and arms the clock for the form's next due time. The timer is single-shot, so a tick
 * that did not settle would be the last until some input came.
 */
#include "game_window.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "game/blocking.h"
#include "game/form1.h"
#include "game_clock.h"
#include "scene/renderer.h"

namespace {

// The game's button numbers; 0 for a button the game does not know.
std::int16_t buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return 0;
    }
}

// Shift 1, Ctrl 2, Alt 4, as the key handler's Shift argument counts them.
std::int16_t shiftCode(Qt::KeyboardModifiers modifiers)
{
    // Shift with Alt gives 1 | 4 = 5.
    return std::int16_t((modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0)
                        | (modifiers & Qt::AltModifier ? 4 : 0));
}

QIcon gameIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/parry-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/parry-32.png"), QSize(32, 32));
    return icon;
}

} // namespace

// The form and the clock are held by reference, so both must outlive the window. The scale is read
// once, here.
GameWindow::GameWindow(Form1 &form, GameClock &clock)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      form_(form),
      clock_(clock),
      pixelsPerTwip_(screen()->logicalDotsPerInch() / kTwipsPerInch)
{
    // A tool window does not end the program by itself when it closes.
    setAttribute(Qt::WA_QuitOnClose);
    // Qt then skips clearing the background, so each paint must cover the whole client area, as
    // the renderer does by filling it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(QStringLiteral("Parry"));
    setWindowIcon(gameIcon());
    const QSize size(toPixels(Scene::ClientWidth, pixelsPerTwip_), toPixels(Scene::ClientHeight, pixelsPerTwip_));
    setFixedSize(size);
    // setGeometry places the client area, not the frame.
    setGeometry(QRect(QPoint(toPixels(Scene::ScreenLeft, pixelsPerTwip_), toPixels(Scene::ScreenTop, pixelsPerTwip_)),
                      size));
    connect(&clock_, &GameClock::due, this, &GameWindow::tick);
    // Arms the first tick; later ones are armed by settle().
    clock_.armFor(form_.nextDue());
}

void GameWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    renderer_.paint(painter, form_.controls, palette(), pixelsPerTwip_);
}

void GameWindow::mousePressEvent(QMouseEvent *event)
{
    if (const auto button = buttonCode(event->button())) {
        form_.mouseDown(toTwips(event->position()), button, clock_.now());
        settle();
    }
}

void GameWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (const auto button = buttonCode(event->button())) {
        form_.mouseUp(toTwips(event->position()), button, clock_.now());
        settle();
    }
}

// Qt sends the second press of a double-click as this event alone; only the
// left button double-clicks.
void GameWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The form gets the press before the double-click, both with the same position and time.
    const auto button = buttonCode(event->button());
    if (!button)
        return;
    const Point at = toTwips(event->position());
    const auto now = clock_.now();
    form_.mouseDown(at, button, now);
    if (event->button() == Qt::LeftButton)
        form_.doubleClick(at, now);
    settle();
}

void GameWindow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Qt numbers keys such as Escape from 0x01000000 up, which 16 bits cannot hold; they arrive as
    // 0, while A stays 0x41.
    form_.keyDown(std::int16_t(key <= 0x7FFF ? key : 0), shiftCode(event->modifiers()), clock_.now());
    settle();
}

void GameWindow::tick()
{
    // Uses the present time, not the time the timer was set for, so a late wake-up still brings
    // the form up to now.
    form_.advanceTo(clock_.now());
    settle();
}

void GameWindow::settle()
{
    update();
    clock_.armFor(form_.nextDue());
}

Point GameWindow::toTwips(QPointF pixels) const
{
    return {float(pixels.x() / pixelsPerTwip_), float(pixels.y() / pixelsPerTwip_)};
}
