#pragma once

#include <array>
#include <cstddef>

#include "scene.h"

// Each drawn control under the name the window gives it, in the stacking
// order (kStackingOrder), for tools that describe the scene by name.
struct NamedVisual {
    const char *name;
    Visual visual;
};

inline const std::array<NamedVisual, kStackingOrder.size()> kNamedControls = {{
    {"Label2", &Scene::Label2}, {"Label1", &Scene::Label1}, {"Lab6", &Scene::Lab6},
    {"Lab7", &Scene::Lab7},     {"Lab5", &Scene::Lab5},     {"Lab3", &Scene::Lab3},
    {"Shape11", &Scene::Shape11}, {"Lab2", &Scene::Lab2},   {"Lab1", &Scene::Lab1},
    {"Shape16", &Scene::Shape16}, {"Shape15", &Scene::Shape15}, {"Shape14", &Scene::Shape14},
    {"Shape13", &Scene::Shape13}, {"Shape12", &Scene::Shape12}, {"Shape10", &Scene::Shape10},
    {"Shape9", &Scene::Shape9},   {"Shape8", &Scene::Shape8},   {"Shape7", &Scene::Shape7},
    {"Shape6", &Scene::Shape6},   {"Shape5", &Scene::Shape5},   {"Shape4", &Scene::Shape4},
    {"Shape3", &Scene::Shape3},   {"Shape2", &Scene::Shape2},   {"Shape1", &Scene::Shape1},
}};
