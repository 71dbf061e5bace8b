#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>

// The floor for a window that draws text: the empty window of the game's
// size and background, repainted once a second, drawing one Cyrillic caption
// as the game's captions do. Text loads FreeType, HarfBuzz and fontconfig,
// which the game cannot do without.
class TextWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0xC0));
        painter.setPen(Qt::red);
        painter.drawText(QPoint(8, 108), caption_);
    }

private:
    QString caption_ = QStringLiteral("Пример подписи");
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TextWindow window;
    const double pixelsPerTwip = window.screen()->logicalDotsPerInch() / 1440.0;
    window.setFixedSize(int(std::lround(5025 * pixelsPerTwip)), int(std::lround(3585 * pixelsPerTwip)));
    window.move(int(std::lround(5565 * pixelsPerTwip)), int(std::lround(3060 * pixelsPerTwip)));
    window.setWindowTitle(QStringLiteral("Text"));
    window.setAttribute(Qt::WA_OpaquePaintEvent);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &window, qOverload<>(&QWidget::update));
    repaint.start(1000);
    window.show();
    return app.exec();
}
