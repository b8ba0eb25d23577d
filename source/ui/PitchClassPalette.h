#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

#include "processor/HarmonyBuilding.h"

// The twelve accent colours, indexed by pitch class C to B. Any thread.
inline constexpr std::array<juce::uint32, 12> pitchClassPalette {
    0xffff496d, 0xff01cb91, 0xffda8eff, 0xfffbe906, 0xff017ae6, 0xffee7a3c,
    0xff08d2d1, 0xffff73cb, 0xff8eff04, 0xff877df9, 0xffffab00, 0xff03a6d0
};

// The accent colour of a root, for any integer root.
inline juce::Colour accentColourForRoot (int root) noexcept
{
    return juce::Colour (pitchClassPalette[(size_t) pitchClassOfRoot (root)]);
}
