/*
 * Builds the current harmony from the shared values and the active message, and hands each list to
 * the four engines when it is forced or differs from the one they last received. The two getters
 * use the shared values alone, so a message's pitches and offsets do not show in them.
 */
#include "processor/ORVELAudioProcessor.h"

std::vector<int> ORVELAudioProcessor::getScalePitchClasses() const
{
    return scalePitchClasses (sharedRoot.load(), sharedScaleFamily.load());
}

std::vector<int> ORVELAudioProcessor::getChordPitchClasses() const
{
    return chordPitchClasses (sharedRoot.load(), sharedScaleFamily.load(), sharedChordMask.load());
}

void ORVELAudioProcessor::updateHarmony (bool force)
{
    HarmonySource source;
    source.root = sharedRoot.load();
    source.family = sharedScaleFamily.load();
    source.chordMask = sharedChordMask.load();
    source.message = messageActive ? &scaleMessagePayload : nullptr;

    buildChordPitches (source, builtChord);
    buildScalePitches (source, builtScale);
    applyHarmony (builtScale, builtChord, force);
}

void ORVELAudioProcessor::applyHarmony (const HarmonyPitches& scale, const HarmonyPitches& chord, bool force)
{
    // Every engine hears a new scale before any hears a new chord.
    if (force || ! harmonyListsEqual (scale, cachedScale))
    {
        emitterEngine.setScale (scale);
        looperEngine.setScale (scale);
        sequencerEngine.setScale (scale);
        keyboardEngine.setScale (scale);
        // Stored only on delivery, so repeated changes below the tolerance add up against this
        // list and go out once their sum exceeds 1e-6.
        cachedScale = scale;
    }

    if (force || ! harmonyListsEqual (chord, cachedChord))
    {
        emitterEngine.setChord (chord);
        looperEngine.setChord (chord);
        sequencerEngine.setChord (chord);
        keyboardEngine.setChord (chord);
        cachedChord = chord;
    }
}
