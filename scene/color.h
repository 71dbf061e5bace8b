#pragma once

#include <cstdint>

// A colour as the design writes it, &H00BBGGRR&: red in the lowest byte.
// A value with the top bit set names a system colour by the index in its low
// byte; the renderer looks that up in the platform palette when it draws.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool system = false;
    std::uint8_t systemIndex = 0;

    static constexpr Color fromBgr(std::uint32_t value)
    {
        if (value & 0x80000000u)
            return {0, 0, 0, true, std::uint8_t(value & 0xFF)};
        return {std::uint8_t(value & 0xFF), std::uint8_t((value >> 8) & 0xFF),
                std::uint8_t((value >> 16) & 0xFF), false, 0};
    }

    friend constexpr bool operator==(const Color &, const Color &) = default;
};

namespace SystemColor {
constexpr std::uint8_t WindowText = 0x08;
constexpr std::uint8_t HighlightText = 0x0E;
}
