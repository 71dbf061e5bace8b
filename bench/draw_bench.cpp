/*
 * Times SceneRenderer on two fixed scenes, with a plain fill as the yardstick. Each benchmark's
 * argument is the scale, which windowImage turns into the target image. Image, scene and renderer
 * are made before the timed loop, so their cost stays out of the figures.
 */
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <string>

#include "desktop/scene_renderer.h"
#include "scene/scene.h"

// Painting the whole window into an image at device pixel ratio 1 and 2,
// beside filling the same image with one colour.

namespace {

using namespace std::string_literals;

// 1440 twips to the inch at 96 dots per inch: 15 twips make one pixel.
constexpr double kPixelsPerTwip = 96.0 / 1440.0;

QImage windowImage(int scale)
{
    // Rounded to pixels before scaling, so ratio 2 has exactly four times the pixels of ratio 1.
    QImage image(toPixels(Scene::ClientWidth, kPixelsPerTwip) * scale,
                 toPixels(Scene::ClientHeight, kPixelsPerTwip) * scale, QImage::Format_ARGB32_Premultiplied);
    // QPainter then works in logical units, which lets paint pass the same kPixelsPerTwip at both
    // scales.
    image.setDevicePixelRatio(scale);
    return image;
}

// The busiest frame the game can show: every target and every flash at once.
Scene busiestScene()
{
    Scene scene;
    for (auto label : {&Scene::Lab3, &Scene::Lab5, &Scene::Lab6, &Scene::Lab7})
        (scene.*label).Visible = true;
    for (auto flash : {&Scene::Shape13, &Scene::Shape14, &Scene::Shape15, &Scene::Shape16})
        (scene.*flash).Visible = true;
    scene.Label2.Caption = "ДОБРЫЙ ОН"s;
    scene.Label1.Caption = "ИДИ в болницу"s;
    scene.Lab2.Caption = "12"s;
    scene.Lab1.Caption = " 12"s;
    return scene;
}

Scene restingScene()
{
    Scene scene;
    scene.Label2.Caption = "ДОБРЫЙ ОН"s;
    scene.Lab2.Caption = "0"s;
    scene.Lab1.Caption = "  1"s;
    return scene;
}

void fill(benchmark::State &run)
{
    QImage image = windowImage(int(run.range(0)));
    for (auto _ : run) {
        image.fill(QColor(0, 0, 0xC0));
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(fill)->Arg(1)->Arg(2);

void paint(benchmark::State &run, const Scene &scene)
{
    QImage image = windowImage(int(run.range(0)));
    const QPalette palette = QGuiApplication::palette();
    SceneRenderer renderer;
    for (auto _ : run) {
        // Opening and ending the painter is timed too; each pass paints over the last one's
        // pixels.
        QPainter painter(&image);
        renderer.paint(painter, scene, palette, kPixelsPerTwip);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void paintResting(benchmark::State &run) { paint(run, restingScene()); }
BENCHMARK(paintResting)->Arg(1)->Arg(2);

void paintBusiest(benchmark::State &run) { paint(run, busiestScene()); }
BENCHMARK(paintBusiest)->Arg(1)->Arg(2);

} // namespace

int main(int argc, char *argv[])
{
    // Must precede the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name; the benchmark flags stay for Initialize.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
