#include "ui/InterFonts.h"
#include "ui/EmbeddedResources.h"

namespace
{
constexpr float extraKerning = -0.005f;

// A typeface from embedded font data, or null when the data is missing or unreadable.
juce::Typeface::Ptr makeTypeface (const char* resourceName)
{
    const auto resource = findEmbeddedResource (resourceName);
    if (resource.data == nullptr)
        return nullptr;

    try
    {
        auto face = juce::Typeface::createSystemTypefaceFor (resource.data, resource.size);
        // An unreadable file still gives a typeface object, one without a family name.
        return face != nullptr && face->getName().isNotEmpty() ? face : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

juce::Font fontFrom (const juce::Typeface::Ptr& face, float height)
{
    return juce::Font (face).withHeight (height).withExtraKerningFactor (extraKerning);
}
} // namespace

InterFonts::InterFonts()
    : regularTypeface (makeTypeface ("InterRegular.ttf")),
      boldTypeface (makeTypeface ("InterBold.ttf")),
      musicSignTypeface (makeTypeface ("DejaVuSans.ttf"))
{
    loaded = regularTypeface != nullptr && boldTypeface != nullptr;

    // Without both faces all text uses the system's default face.
    if (! loaded)
    {
        regularTypeface = juce::Font (14.0f).getTypefacePtr();
        boldTypeface = regularTypeface;
    }

    if (musicSignTypeface == nullptr)
        musicSignTypeface = regularTypeface;

    // Loading a glyph of each face now builds JUCE's leak counters for glyphs before this static
    // is complete, so they outlive the faces' glyphs at exit instead of reporting them as leaks.
    for (const auto& face : { regularTypeface, boldTypeface, musicSignTypeface })
        juce::Font (face).getStringWidthFloat ("x");
}

const InterFonts& InterFonts::get()
{
    static const InterFonts instance;
    return instance;
}

juce::Font InterFonts::regular (float height) { return fontFrom (get().regularTypeface, height); }
juce::Font InterFonts::bold (float height) { return fontFrom (get().boldTypeface, height); }
juce::Font InterFonts::musicSigns (float height) { return fontFrom (get().musicSignTypeface, height); }
