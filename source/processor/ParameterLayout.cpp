#include "processor/ORVELAudioProcessor.h"

// The 855 host parameters in host order. The ids are also the saved-state keys, the names the pages
// attach to and the strings the parameter routing compares, so none of them may change.

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

constexpr int numEmitters = 88;
constexpr int numPads = 12;
constexpr int versionHint = 1;

// Shared by the 12 pad strips and the master strip.
const juce::StringArray stripControlChoices { "Buttons", "Keyboard", "Bend" };

// "Off", then "0 (C-2)" .. "127 (G8)": choice index j is MIDI note j - 1.
juce::StringArray makeMidiNoteChoices()
{
    static const char* const noteNames[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    juce::StringArray choices { "Off" };
    for (int note = 0; note < 128; ++note)
        choices.add (juce::String (note) + " (" + noteNames[note % 12] + juce::String (note / 12 - 2) + ")");
    return choices;
}

// "Any", then "1" .. "16": the index is the MIDI channel, 0 for any.
juce::StringArray makeMidiChannelChoices()
{
    juce::StringArray choices { "Any" };
    for (int channel = 1; channel <= 16; ++channel)
        choices.add (juce::String (channel));
    return choices;
}

juce::String emitterId (int emitter, const char* key) { return "emitter_" + juce::String (emitter) + "_" + key; }
juce::String padId (int pad, const char* key)         { return "looper_pad" + juce::String (pad) + "_" + key; }
juce::String emitterName (int emitter, const char* what) { return "Emitter " + juce::String (emitter + 1) + " " + what; }
juce::String padName (int pad, const char* what)         { return "Pad " + juce::String (pad + 1) + " " + what; }
juce::String looperPadName (int pad, const char* what)   { return "Looper " + padName (pad, what); }

void addFloat (Layout& layout, const juce::String& id, const juce::String& name,
               juce::NormalisableRange<float> range, float defaultValue, const juce::String& label = {})
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint }, name, range, defaultValue,
                                                             juce::AudioParameterFloatAttributes().withLabel (label)));
}

void addInt (Layout& layout, const juce::String& id, const juce::String& name, int minimum, int maximum, int defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, versionHint }, name, minimum, maximum, defaultValue));
}

void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint }, name, defaultValue));
}

void addChoice (Layout& layout, const juce::String& id, const juce::String& name,
                const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, versionHint }, name, choices, defaultIndex));
}

} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ORVELAudioProcessor::createParameterLayout()
{
    const auto midiNoteChoices = makeMidiNoteChoices();
    const auto midiChannelChoices = makeMidiChannelChoices();
    const juce::StringArray emitterModeChoices { "Random", "Alphanumeric" };
    const juce::StringArray noteSourceChoices { "Scale", "Chord" };

    Layout layout;

    addFloat (layout, "masterVolume", "Master Volume", { 0.0f, 1.0f }, 0.8f);
    addInt (layout, "globalTranspose", "Global Transpose", -8, 8, 0);
    addBool (layout, "syncToLodestar", "Sync to Lodestar", true);
    addBool (layout, "gracefulStop", "Allow Playing Audio to Finish", true);
    addFloat (layout, "emitter_rhythmKnob", "Emitter Rhythm", { 0.0f, 1.0f }, 0.0f);
    addFloat (layout, "emitter_humanize", "Emitter Global Humanize", { 0.0f, 100.0f }, 0.0f);
    addInt (layout, "emitter_maxParticles", "Max Particles (Legacy)", 1, 64, 8);
    addChoice (layout, "emitter_mode", "Emitter Mode (Legacy)", emitterModeChoices, 0);

    for (int i = 0; i < numEmitters; ++i)
    {
        addFloat (layout, emitterId (i, "volume"), emitterName (i, "Volume"), { 0.0f, 1.0f }, 0.7f);
        addFloat (layout, emitterId (i, "humanize"), emitterName (i, "Humanize"), { 0.0f, 100.0f }, 0.0f);
        addInt (layout, emitterId (i, "maxParticles"), emitterName (i, "Max Particles"), 1, 64, 8);
        addChoice (layout, emitterId (i, "mode"), emitterName (i, "Mode"), emitterModeChoices, 1);
        addChoice (layout, emitterId (i, "rhythm"), emitterName (i, "Rhythm"), { "1/8", "1/4", "1/2", "1" }, 0);
        addFloat (layout, emitterId (i, "glide"), emitterName (i, "Glide"), { 0.0f, 5000.0f }, 1000.0f);
        addChoice (layout, emitterId (i, "midiNote"), emitterName (i, "MIDI Note"), midiNoteChoices, 0);
    }

    addFloat (layout, "looper_masterVolume", "Looper Volume", { 0.0f, 1.0f }, 0.8f);
    addFloat (layout, "looper_glide", "Looper Glide", { 0.0f, 2000.0f }, 50.0f);

    for (int i = 0; i < numPads; ++i)
    {
        addFloat (layout, padId (i, "volume"), padName (i, "Volume"), { 0.0f, 1.0f }, 0.7f);
        addChoice (layout, padId (i, "repeatMode"), padName (i, "Repeat"), { "One", "All" }, 0);
        addChoice (layout, padId (i, "noteSource"), padName (i, "Note Source"), noteSourceChoices, 1);
        addFloat (layout, padId (i, "portamento"), padName (i, "Portamento"), { 0.0f, 2000.0f }, 100.0f);
    }

    addFloat (layout, "seq_volume", "Sequencer Volume", { 0.0f, 1.0f }, 0.8f);
    addFloat (layout, "seq_portamento", "Sequencer Portamento", { 0.0f, 2000.0f }, 50.0f);
    addBool (layout, "seq_midiOutput", "MIDI Output", false);
    addBool (layout, "exit_stutter", "Exit: Stutter Decay", false);
    addBool (layout, "exit_filter", "Exit: Filter Sweep", false);
    addBool (layout, "exit_doppler", "Exit: Doppler Drop", false);
    addFloat (layout, "exit_duration", "Exit Duration", { 50.0f, 2000.0f, 1.0f, 0.5f }, 500.0f, "ms");
    addFloat (layout, "fade_in", "Sample Fade-In", { 0.0f, 200.0f, 1.0f }, 5.0f, "ms");
    addChoice (layout, "glide_type", "Glide Curve Type",
               { "Linear", "Exponential", "Logarithmic", "Stepped (Chromatic)", "Stepped (Scale)", "S-Curve", "Iver Dask" }, 5);

    for (int i = 0; i < numPads; ++i)
        addBool (layout, "looper_pad_" + juce::String (i) + "_playing", looperPadName (i, "Playing"), false);
    addBool (layout, "looper_allPlaying", "All Loopers Playing", false);

    for (int i = 0; i < numEmitters; ++i)
        addBool (layout, emitterId (i, "playing"), emitterName (i, "Playing"), false);
    addBool (layout, "emitter_allPlaying", "All Emitters Playing", false);
    addBool (layout, "emitter_autoAssign", "Emitter Auto Assign MIDI", false);
    addBool (layout, "sequencer_playing", "Sequencer Playing", false);

    addInt (layout, "looper_step", "Looper Step", -36, 36, 0);
    addChoice (layout, "midi_keyboardTarget", "MIDI Keyboard Plays", { "Emitters", "Looper Steps", "Keyboard", "Off" }, 0);
    addBool (layout, "looper_stepReturn", "Looper Step Returns on Release", false);
    addBool (layout, "looper_stepVelGlide", "Looper Step Velocity to Glide", false);

    addFloat (layout, "keyboard_volume", "Keyboard Volume", { 0.0f, 1.0f }, 0.8f);
    addFloat (layout, "keyboard_glide", "Keyboard Glide", { 0.0f, 5000.0f }, 500.0f, "ms");
    addChoice (layout, "keyboard_noteSource", "Keyboard Note Source", noteSourceChoices, 0);
    addFloat (layout, "keyboard_release", "Keyboard Release", { 0.0f, 10000.0f, 1.0f, 0.3f }, 1000.0f, "ms");
    addFloat (layout, "keyboard_velSens", "Keyboard Velocity Sensitivity", { 0.0f, 1.0f }, 0.8f);
    addInt (layout, "keyboard_maxVoices", "Keyboard Voices", 1, 64, 32);
    addInt (layout, "keyboard_bendRange", "Keyboard Bend Range", 0, 24, 2);
    addBool (layout, "keyboard_oneShot", "Keyboard One-Shot", false);

    for (int i = 0; i < numPads; ++i)
    {
        addInt (layout, padId (i, "step"), looperPadName (i, "Step"), -36, 36, 0);
        addChoice (layout, padId (i, "control"), looperPadName (i, "Control"), stripControlChoices, 0);
        addInt (layout, padId (i, "neutral"), looperPadName (i, "Neutral Note"), 0, 127, 60);
    }

    addChoice (layout, "looper_masterControl", "Looper Master Control", stripControlChoices, 0);
    addInt (layout, "looper_masterNeutral", "Looper Master Neutral Note", 0, 127, 60);
    addChoice (layout, "looper_masterSource", "Looper Master Source", { "Each Pad's Own", "Scale", "Chord" }, 0);
    addInt (layout, "looper_bendRange", "Looper Bend Range (steps)", 1, 12, 2);

    for (int i = 0; i < numPads; ++i)
        addChoice (layout, padId (i, "channel"), looperPadName (i, "MIDI Channel"), midiChannelChoices, 0);
    addChoice (layout, "looper_masterChannel", "Looper Master MIDI Channel", midiChannelChoices, 0);

    addChoice (layout, "keyboard_correction", "Keyboard Correction",
               { "Corrective", "Filter", "Stack (Chrom)", "Stack (White)", "Off" }, 0);
    addBool (layout, "keyboard_tuneSamples", "Keyboard Tune Samples", true);
    addFloat (layout, "looper_soften", "Looper Soften Extremes", { 0.0f, 1.0f }, 1.0f);

    return layout;
}
