#include "scene.h"

std::optional<Label Scene::*> Scene::labelAt(Point p) const
{
    for (const Visual &visual : kStackingOrder) {
        if (auto label = std::get_if<Label Scene::*>(&visual)) {
            const Label &l = this->**label;
            if (l.Visible && l.bounds().contains(p))
                return *label;
        }
    }
    return std::nullopt;
}
