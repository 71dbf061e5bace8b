#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

// The floor for start-up time and memory: a plain Qt Widgets window of the
// game's size and background colour, showing nothing else.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    const double pixelsPerTwip = window.screen()->logicalDotsPerInch() / 1440.0;
    window.setFixedSize(int(std::lround(5025 * pixelsPerTwip)), int(std::lround(3585 * pixelsPerTwip)));
    window.move(int(std::lround(5565 * pixelsPerTwip)), int(std::lround(3060 * pixelsPerTwip)));
    window.setWindowTitle(QStringLiteral("Empty"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0xC0));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.show();
    return app.exec();
}
