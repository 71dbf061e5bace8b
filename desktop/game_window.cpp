#include "game_window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "desktop/input_sync.h"
#include "game/blocking.h"
#include "game/form1.h"
#include "game_clock.h"
#include "desktop/scene_renderer.h"

namespace {

// How long a tick waits for the window system's input before running anyway.
constexpr int kInputSyncGiveUpMs = 100;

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

// The window system's stamp: X and Wayland give 32 bits of milliseconds, 0 for
// none.
std::uint32_t stampOf(const QInputEvent &event) { return std::uint32_t(event.timestamp()); }

} // namespace

GameWindow::GameWindow(Form1 &form, GameClock &clock)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      form_(form),
      clock_(clock),
      pixelsPerTwip_(screen()->logicalDotsPerInch() / kTwipsPerInch)
{
    // A tool window does not end the program by itself when it closes.
    setAttribute(Qt::WA_QuitOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Pointer motion keeps the clock mapping fresh before a press.
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Parry"));
    setWindowIcon(gameIcon());
    fitClientArea();
    // setGeometry places the client area, not the frame.
    setGeometry(QRect(QPoint(toPixels(Scene::ScreenLeft, pixelsPerTwip_), toPixels(Scene::ScreenTop, pixelsPerTwip_)),
                      size()));
    connect(&clock_, &GameClock::due, this, &GameWindow::tick);
    clock_.armFor(form_.nextDue());
}

GameWindow::~GameWindow() = default;

// A compositor's fractional scale (1.25, 1.5) comes to the window once it
// shows on an output, and changes when it moves to another.
bool GameWindow::event(QEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    if (event->type() == QEvent::DevicePixelRatioChange)
        fitClientArea();
#endif
    // Qt 6.8 takes the size a compositor's configure asks for past the fixed
    // size: sway's, sent with the size it floated the window at before the
    // window grew and applied after it, or one asking for another size. The
    // window asks for its own size again.
    if (event->type() == QEvent::Resize && size() != minimumSize() && minimumSize() == maximumSize())
        QMetaObject::invokeMethod(this, [this] {
            if (size() != minimumSize())
                resize(minimumSize());
        }, Qt::QueuedConnection);
    return QWidget::event(event);
}

// The scene's client area, 335x239 at 96 dpi, covers 502.5x358.5 device
// pixels at 1.5: a window of that size cannot map 1:1 onto the screen, and
// the compositor resamples it, softening every edge. One logical pixel more
// each way (336x240, 504x360 device pixels) maps exactly at 1.25, 1.5, 1.75
// and 2; the scene keeps its place at the top-left and the spare column and
// row show the back, which has no edge there to soften.
void GameWindow::fitClientArea()
{
    const double ratio = devicePixelRatioF();
    const QSize size(wholeScaledLength(toPixels(Scene::ClientWidth, pixelsPerTwip_), ratio),
                     wholeScaledLength(toPixels(Scene::ClientHeight, pixelsPerTwip_), ratio));
    if (size != minimumSize() || size != maximumSize())
        setFixedSize(size);
}

void GameWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    renderer_.paint(painter, form_.controls, palette(), pixelsPerTwip_);
}

void GameWindow::mousePressEvent(QMouseEvent *event)
{
    if (const auto button = buttonCode(event->button())) {
        form_.mouseDown(pressedAt(*event), button, madeAt(*event));
        settle();
    }
}

void GameWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (const auto button = buttonCode(event->button())) {
        form_.mouseUp(pressedAt(*event), button, madeAt(*event));
        settle();
    }
}

// Qt sends the second press of a double-click as this event alone; only the
// left button double-clicks.
void GameWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    const auto button = buttonCode(event->button());
    if (!button)
        return;
    const Point at = pressedAt(*event);
    const auto made = madeAt(*event);
    form_.mouseDown(at, button, made);
    if (event->button() == Qt::LeftButton)
        form_.doubleClick(at, made);
    settle();
}

void GameWindow::mouseMoveEvent(QMouseEvent *event)
{
    eventTime_.calibrate(stampOf(*event), clock_.nowUs());
}

void GameWindow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    form_.keyDown(std::int16_t(key <= 0x7FFF ? key : 0), shiftCode(event->modifiers()), madeAt(*event));
    settle();
}

void GameWindow::tick()
{
    // Input handled while the tick waits for the window system may arm the clock
    // again; the ticks it falls due for run below.
    if (inTick_)
        return;
    inTick_ = true;
    deliverQueuedInput();
    form_.advanceTo(clock_.now());
    inTick_ = false;
    // The tick's frame goes to the screen now, not on a later turn of the
    // event loop.
    repaint();
    clock_.armFor(form_.nextDue());
}

// The clock's wake-up and the window system's input reach the game by different
// paths, and after a stall the wake-up can come first. Input made before the
// ticks now due is handled before they run.
void GameWindow::deliverQueuedInput()
{
    if (!inputSync_ && isVisible())
        inputSync_ = InputSync::forWindow(*this, [this](std::uint32_t serverMs) {
            eventTime_.calibrate(serverMs, clock_.nowUs());
        });
    if (inputSync_)
        inputSync_->deliverQueued(kInputSyncGiveUpMs);
}

void GameWindow::settle()
{
    update();
    if (!inTick_)
        clock_.armFor(form_.nextDue());
}

std::int64_t GameWindow::madeAt(const QInputEvent &event)
{
    const std::int64_t us = eventTime_.map(stampOf(event), clock_.nowUs());
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

Point GameWindow::pressedAt(const QMouseEvent &event)
{
    // The window's own position of the event, as the window system gave it:
    // the widget's position() is rounded to whole logical pixels, which at a
    // fractional scale can land on the device pixel beside the one pressed.
    // The game's window is its only widget, so the two share their origin.
    const QPointF logical = event.scenePosition();
    const double ratio = devicePixelRatioF();
    const double devicePixelsPerTwip = pixelsPerTwip_ * ratio;
    form_.setDevicePixelsPerTwip(devicePixelsPerTwip);
    const QMargins inset = clientInset();
    return twipsAtPixelCentre(devicePixelAt(logical.x(), ratio, inset.left()),
                              devicePixelAt(logical.y(), ratio, inset.top()), devicePixelsPerTwip);
}

// On Wayland, Qt's own frame (where the compositor draws none, as GNOME's
// does not) shares the window's buffer with the client area; elsewhere the
// frame is the window manager's, outside the game's pictures.
QMargins GameWindow::clientInset() const
{
    static const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    const QWindow *window = windowHandle();
    return wayland && window ? window->frameMargins() : QMargins();
}
