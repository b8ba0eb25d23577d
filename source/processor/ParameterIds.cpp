/*
 * Turns a row or pad number and a key into the text id of its host parameter; the key names
 * returned here are also what a key given as text is compared with.
 */
#include "processor/ParameterIds.h"

namespace ParameterIds
{
const char* keyName (Emitter key) noexcept
{
    switch (key)
    {
        case Emitter::volume:       return "volume";
        case Emitter::humanize:     return "humanize";
        case Emitter::maxParticles: return "maxParticles";
        case Emitter::mode:         return "mode";
        case Emitter::rhythm:       return "rhythm";
        case Emitter::glide:        return "glide";
        case Emitter::midiNote:     return "midiNote";
        case Emitter::playing:      return "playing";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // about a key added without a name.
    return "";
}

const char* keyName (Pad key) noexcept
{
    switch (key)
    {
        case Pad::volume:     return "volume";
        case Pad::repeatMode: return "repeatMode";
        case Pad::noteSource: return "noteSource";
        case Pad::portamento: return "portamento";
        case Pad::step:       return "step";
        case Pad::control:    return "control";
        case Pad::neutral:    return "neutral";
        case Pad::channel:    return "channel";
        case Pad::playing:    return "playing";
    }
    return "";
}

juce::String emitter (int row, Emitter key)
{
    return "emitter_" + juce::String (row) + "_" + keyName (key);
}

juce::String pad (int pad, Pad key)
{
    // The transport id has an extra underscore before the number: pad 3 gives
    // "looper_pad_3_playing", but its volume is "looper_pad3_volume".
    if (key == Pad::playing)
        return "looper_pad_" + juce::String (pad) + "_playing";
    return "looper_pad" + juce::String (pad) + "_" + keyName (key);
}
} // namespace ParameterIds
