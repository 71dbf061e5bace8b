// Prints the scene as data (JSON) for the page's test harness and the
// benchmarks, which place presses and probes by it: every drawn control's
// kind and colour, the stacking order, and each control's place and
// visibility at every tick of the first round played with no input. Nothing
// outside the game writes a control's twips down again.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "game/form1.h"
#include "scene/control_names.h"

namespace {

class Silent : public Speaker {
public:
    void beep(int) override {}
};

struct Rgb {
    const Color &c;
};

std::ostream &operator<<(std::ostream &out, Rgb rgb)
{
    if (rgb.c.system)
        return out << "null"; // drawn in the platform's palette
    return out << '[' << int(rgb.c.red) << ", " << int(rgb.c.green) << ", " << int(rgb.c.blue) << ']';
}

const char *kindOf(ShapeKind kind)
{
    switch (kind) {
    case ShapeKind::Rectangle: return "rectangle";
    case ShapeKind::Oval: return "oval";
    case ShapeKind::Circle: return "circle";
    }
    return "?";
}

struct Describe {
    void operator()(Label Scene::*m) const
    {
        out << R"({"kind": "label", "fill": )" << Rgb{(scene.*m).BackColor} << '}';
    }
    void operator()(Shape Scene::*m) const
    {
        const Shape &s = scene.*m;
        out << R"({"kind": ")" << kindOf(s.kind) << R"(", "fill": )";
        if (s.FillStyle == Fill::Solid)
            out << Rgb{s.FillColor};
        else
            out << "null";
        out << '}';
    }
    const Scene &scene;
    std::ostream &out;
};

struct Place {
    template <class Control>
    void operator()(Control Scene::*m) const
    {
        const Control &c = scene.*m;
        out << '[' << c.Left << ", " << c.Top << ", " << c.Width << ", " << c.Height << ", "
            << (c.Visible ? "true" : "false") << ']';
    }
    const Scene &scene;
    std::ostream &out;
};

void places(std::ostream &out, const Scene &scene, long at)
{
    out << R"(    {"at": )" << at << R"(, "places": {)";
    for (std::size_t i = 0; i < kNamedControls.size(); ++i) {
        out << (i ? ", " : "") << '"' << kNamedControls[i].name << "\": ";
        std::visit(Place{scene, out}, kNamedControls[i].visual);
    }
    out << "}}";
}

} // namespace

int main()
{
    for (std::size_t i = 0; i < kStackingOrder.size(); ++i)
        if (kNamedControls[i].visual != kStackingOrder[i]) {
            std::fprintf(stderr, "control %zu (%s) is not in its place in the stacking order\n", i,
                         kNamedControls[i].name);
            return EXIT_FAILURE;
        }
    Silent speaker;
    Form1 form(speaker);
    form.load();
    const Scene &scene = form.controls;
    auto &out = std::cout;
    out << "{\n  \"client\": [" << Scene::ClientWidth << ", " << Scene::ClientHeight << "],\n  \"back\": "
        << Rgb{Scene::BackColor} << ",\n  \"order\": [";
    for (std::size_t i = 0; i < kNamedControls.size(); ++i)
        out << (i ? ", " : "") << '"' << kNamedControls[i].name << '"';
    out << "],\n  \"controls\": {\n";
    for (std::size_t i = 0; i < kNamedControls.size(); ++i) {
        out << (i ? ",\n" : "") << "    \"" << kNamedControls[i].name << "\": ";
        std::visit(Describe{scene, out}, kNamedControls[i].visual);
    }
    // The round's ticks fall a second apart from the load's; its last, at 20 s.
    out << "\n  },\n  \"ticks\": [\n";
    places(out, scene, 0);
    for (long at = 1000; at <= 20000; at += 1000) {
        form.advanceTo(at);
        out << ",\n";
        places(out, scene, at);
    }
    out << "\n  ]\n}\n";
    return out ? EXIT_SUCCESS : EXIT_FAILURE;
}
