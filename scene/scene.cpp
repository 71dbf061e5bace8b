/*
 * Finds the label under a press by comparing whole device pixels, first match winning.
 */
#include "scene.h"

#include <cmath>

std::optional<Label Scene::*> Scene::labelAt(Point p, double devicePixelsPerTwip) const
{
    // A bare cast would turn -0.1 into 0 and pull a point outside into column 0.
    const int x = int(std::floor(double(p.x) * devicePixelsPerTwip));
    const int y = int(std::floor(double(p.y) * devicePixelsPerTwip));
    for (const Visual &visual : kStackingOrder) {
        if (auto label = std::get_if<Label Scene::*>(&visual)) {
            const Label &l = this->**label;
            if (l.Visible && devicePixels(l.bounds(), devicePixelsPerTwip).contains(x, y))
                return *label;
        }
    }
    return std::nullopt;
}
