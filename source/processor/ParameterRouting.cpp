#include "processor/ORVELAudioProcessor.h"

// Parameter values reach the engines here: parameterChanged routes one change (the first matching
// row wins), and reapplyRoutedParameters re-applies the current raw values at preparation.
// Values arrive as the parameter's raw float: switches are on above 0.5, counts and modes are
// rounded or truncated and clamped, milliseconds become seconds where a voice takes seconds.
//
// Runs on whatever thread sets a parameter (also the audio thread between blocks): no lock, no
// waiting. Every engine setter called here stores atomics or posts to the engine's queue.

namespace
{
bool flag (float v) noexcept      { return v > 0.5f; }
int truncated (float v) noexcept  { return (int) v; }
float seconds (float ms) noexcept { return ms / 1000.0f; }

// The index that `text` consists of (digits only, at most 4), or -1.
int parseIndex (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 4 || ! text.containsOnly ("0123456789"))
        return -1;
    return text.getIntValue();
}

// For ids "<prefix><n>_playing": n, or -1 when the id has another shape.
int transportIndex (const juce::String& id, const juce::String& prefix)
{
    static const juce::String suffix ("_playing");
    if (! id.startsWith (prefix) || ! id.endsWith (suffix) || id.length() <= prefix.length() + suffix.length())
        return -1;
    return parseIndex (id.substring (prefix.length(), id.length() - suffix.length()));
}

// For ids "<prefix><n>_<key>": n and key, or -1 when the text after the prefix does not begin
// with a digit or has no key.
int indexAndKey (const juce::String& id, const juce::String& prefix, juce::String& key)
{
    const auto rest = id.substring (prefix.length());
    const int underscore = rest.indexOfChar ('_');
    if (underscore <= 0)
        return -1;
    key = rest.substring (underscore + 1);
    return key.isEmpty() ? -1 : parseIndex (rest.substring (0, underscore));
}

// The "all playing" switches: every member flag follows, each change coming back through
// parameterChanged on this thread.
void setAllTransportFlags (juce::AudioProcessorValueTreeState& apvts, const juce::String& prefix, int count, bool on)
{
    const float target = on ? 1.0f : 0.0f;
    for (int i = 0; i < count; ++i)
        if (auto* param = apvts.getParameter (prefix + juce::String (i) + "_playing"))
            if (std::abs (param->getValue() - target) > 0.01f)
                param->setValueNotifyingHost (target);
}

// One of the Looper's own values ("looper_" + name, pads and transport flags aside); other ids
// do nothing.
void applyLooperParameter (LooperEngine& looper, const juce::String& id, float v)
{
    if (id == "looper_glide")                 looper.setGlideMs (v);
    else if (id == "looper_step")             looper.setMasterStep (juce::roundToInt (v));
    else if (id == "looper_stepReturn")       looper.setStepReturn (flag (v));
    else if (id == "looper_stepVelGlide")     looper.setStepVelGlide (flag (v));
    else if (id == "looper_masterControl")    looper.setSlotControl (LooperEngine::masterSlot, juce::roundToInt (v));
    else if (id == "looper_masterNeutral")    looper.setSlotNeutralNote (LooperEngine::masterSlot, juce::roundToInt (v));
    else if (id == "looper_masterSource")     looper.setMasterSource (juce::roundToInt (v));
    else if (id == "looper_masterChannel")    looper.setSlotMidiChannel (LooperEngine::masterSlot, juce::roundToInt (v));
    else if (id == "looper_bendRange")        looper.setBendRange (juce::roundToInt (v));
    else if (id == "looper_soften")           looper.setSoftenAmount (juce::jlimit (0.0f, 1.0f, v));
    else if (id == "looper_masterVolume")     looper.setMasterVolume (v);
}

// One per-pad value by key ("looper_pad" + n + "_" + key).
void applyLooperPadParameter (LooperEngine& looper, int pad, const juce::String& key, float v)
{
    if (key == "volume")          looper.setPadVolume (pad, v);
    else if (key == "noteSource") looper.setPadNoteSource (pad, truncated (v));
    else if (key == "step")       looper.setPadStep (pad, juce::roundToInt (v));
    else if (key == "control")    looper.setSlotControl (pad, juce::roundToInt (v));
    else if (key == "neutral")    looper.setSlotNeutralNote (pad, juce::roundToInt (v));
    else if (key == "channel")    looper.setSlotMidiChannel (pad, juce::roundToInt (v));
}
} // namespace

//==================================================================================================
void ORVELAudioProcessor::parameterChanged (const juce::String& id, float v)
{
    if (id == "syncToLodestar")
    {
        syncEnabled = flag (v);
    }
    else if (id == "gracefulStop")
    {
        emitterEngine.setGracefulStop (flag (v));
        looperEngine.setGracefulStop (flag (v));
        sequencerEngine.setGracefulStop (flag (v));
    }
    else if (id == "masterVolume")
    {
        // Read by every block.
    }
    else if (id == "globalTranspose")
    {
        emitterEngine.setGlobalTranspose (truncated (v));
        looperEngine.setGlobalTranspose (truncated (v));
        sequencerEngine.setGlobalTranspose (truncated (v));
        keyboardEngine.setGlobalTranspose (truncated (v));
    }
    else if (id == "seq_volume")
    {
        sequencerEngine.setVolume (v);
    }
    else if (id == "seq_portamento")
    {
        sequencerEngine.setPortamento (v);
    }
    else if (id == "seq_midiOutput")
    {
        sequencerEngine.setMidiOutput (flag (v));
    }
    else if (id.startsWith ("keyboard_"))
    {
        applyKeyboardParameter (id, v);
    }
    else if (id == "looper_allPlaying")
    {
        setAllTransportFlags (apvts, "looper_pad_", 12, flag (v));
    }
    else if (id.startsWith ("looper_"))
    {
        juce::String key;
        if (const int pad = transportIndex (id, "looper_pad_"); pad >= 0)
        {
            if (pad <= 11 && flag (v) != looperEngine.isPadPlaying (pad))
            {
                if (flag (v))
                    looperEngine.startPad (pad);
                else
                    looperEngine.stopPad (pad);
            }
        }
        else if (id.startsWith ("looper_pad"))
        {
            if (const int n = indexAndKey (id, "looper_pad", key); n >= 0 && n <= 11)
                applyLooperPadParameter (looperEngine, n, key, v);
        }
        else
        {
            applyLooperParameter (looperEngine, id, v);
        }
    }
    else if (id == "emitter_allPlaying")
    {
        setAllTransportFlags (apvts, "emitter_", 88, flag (v));
    }
    else if (const int row = transportIndex (id, "emitter_"); row >= 0)
    {
        if (row <= 87 && flag (v) != emitterEngine.isRowPlaying (row))
        {
            if (flag (v))
                emitterEngine.startRow (row);
            else
                emitterEngine.stopRow (row);
        }
    }
    else if (id.startsWith ("emitter_"))
    {
        juce::String key;
        const int n = indexAndKey (id, "emitter_", key);
        if (n >= 0)
            applyEmitterParameter (n, key, v);
        else if (id == "emitter_rhythmKnob")
            emitterEngine.setRhythmKnob (v);
        else if (id == "emitter_autoAssign")
            emitterEngine.setAutoAssign (flag (v));
    }
    else if (id.startsWith ("exit_"))
    {
        applyExitAndGlideParameters();
    }
    else if (id == "fade_in")
    {
        emitterEngine.setFadeInTime (seconds (v));
        looperEngine.setFadeInTime (seconds (v));
        sequencerEngine.setFadeInTime (seconds (v));
        keyboardEngine.setFadeInTime (seconds (v));
    }
    else if (id == "glide_type")
    {
        emitterEngine.setGlideType (truncated (v));
        looperEngine.setGlideType (truncated (v));
        sequencerEngine.setGlideType (truncated (v));
        keyboardEngine.setGlideType (truncated (v));
    }
    else if (id == "sequencer_playing")
    {
        if (flag (v) != sequencerEngine.isPlaying())
        {
            if (flag (v))
                sequencerEngine.start();
            else
                sequencerEngine.stop();
        }
    }
}

//==================================================================================================
void ORVELAudioProcessor::applyEmitterParameter (int emitter, const juce::String& key, float value)
{
    if (emitter < 0 || emitter > 87)
        return;

    if (key == "volume")            emitterEngine.setRowVolume (emitter, value);
    else if (key == "humanize")     emitterEngine.setRowHumanize (emitter, value);
    else if (key == "maxParticles") emitterEngine.setRowMaxParticles (emitter, truncated (value));
    else if (key == "mode")         emitterEngine.setRowMode (emitter, truncated (value));
    else if (key == "rhythm")       emitterEngine.setRowRhythm (emitter, truncated (value));
    else if (key == "glide")        emitterEngine.setRowGlide (emitter, value);
    else if (key == "midiNote")     emitterEngine.setRowMidiNote (emitter, truncated (value) - 1);
}

void ORVELAudioProcessor::applyEmitterParameters()
{
    if (auto* knob = apvts.getRawParameterValue ("emitter_rhythmKnob"))
        emitterEngine.setRhythmKnob (knob->load());
    if (auto* autoAssign = apvts.getRawParameterValue ("emitter_autoAssign"))
        emitterEngine.setAutoAssign (flag (autoAssign->load()));

    for (int i = 0; i < 88; ++i)
        for (auto* key : { "volume", "humanize", "maxParticles", "mode", "rhythm", "midiNote" })
            if (auto* raw = apvts.getRawParameterValue ("emitter_" + juce::String (i) + "_" + key))
                applyEmitterParameter (i, key, raw->load());
}

void ORVELAudioProcessor::applyPadParameters (int pad)
{
    if (pad < 0 || pad > 11)
        return;

    for (auto* key : { "step", "control", "neutral", "channel" })
        if (auto* raw = apvts.getRawParameterValue ("looper_pad" + juce::String (pad) + "_" + key))
            applyLooperPadParameter (looperEngine, pad, key, raw->load());
}

void ORVELAudioProcessor::applyKeyboardParameter (const juce::String& id, float v)
{
    // The engine's setters clamp (volume and sensitivity 0..1, times at least 0, 1..64 voices,
    // bend range 0..24, correction 0..4).
    if (id == "keyboard_volume")             keyboardEngine.setVolume (v);
    else if (id == "keyboard_glide")         keyboardEngine.setGlideMs (v);
    else if (id == "keyboard_noteSource")    keyboardEngine.setNoteSource (juce::roundToInt (v) == 1 ? 1 : 0);
    else if (id == "keyboard_release")       keyboardEngine.setReleaseMs (v);
    else if (id == "keyboard_velSens")       keyboardEngine.setVelocitySensitivity (v);
    else if (id == "keyboard_maxVoices")     keyboardEngine.setMaxVoices (juce::roundToInt (v));
    else if (id == "keyboard_bendRange")     keyboardEngine.setBendRange (juce::roundToInt (v));
    else if (id == "keyboard_oneShot")       keyboardEngine.setOneShot (flag (v));
    else if (id == "keyboard_correction")    keyboardEngine.setCorrection (juce::roundToInt (v));
    else if (id == "keyboard_tuneSamples")
    {
        if (flag (v) != keyboardTuneSamples.load())
        {
            keyboardTuneSamples = flag (v);
            keyboardReloadPending = true;
        }
    }
}

void ORVELAudioProcessor::applyExitAndGlideParameters()
{
    auto raw = [this] (const char* id) { return apvts.getRawParameterValue (id); };
    auto isOn = [&raw] (const char* id) { auto* p = raw (id); return p != nullptr && flag (p->load()); };

    const ExitModes modes { isOn ("exit_stutter"), isOn ("exit_filter"), isOn ("exit_doppler") };
    emitterEngine.setExitModes (modes);
    looperEngine.setExitModes (modes);
    sequencerEngine.setExitModes (modes);
    keyboardEngine.setExitModes (modes);

    if (auto* p = raw ("exit_duration"))
    {
        emitterEngine.setExitSeconds (seconds (p->load()));
        looperEngine.setExitSeconds (seconds (p->load()));
        sequencerEngine.setExitSeconds (seconds (p->load()));
        keyboardEngine.setExitSeconds (seconds (p->load()));
    }
    if (auto* p = raw ("glide_type"))
    {
        emitterEngine.setGlideType (truncated (p->load()));
        looperEngine.setGlideType (truncated (p->load()));
        sequencerEngine.setGlideType (truncated (p->load()));
        keyboardEngine.setGlideType (truncated (p->load()));
    }
    if (auto* p = raw ("fade_in"))
    {
        emitterEngine.setFadeInTime (seconds (p->load()));
        looperEngine.setFadeInTime (seconds (p->load()));
        sequencerEngine.setFadeInTime (seconds (p->load()));
        keyboardEngine.setFadeInTime (seconds (p->load()));
    }
}

void ORVELAudioProcessor::reapplyRoutedParameters()
{
    applyEmitterParameters();

    for (auto* id : { "looper_glide", "looper_step", "looper_stepReturn", "looper_stepVelGlide",
                      "looper_masterControl", "looper_masterNeutral", "looper_masterSource",
                      "looper_bendRange", "looper_soften", "looper_masterChannel", "looper_masterVolume" })
        if (auto* p = apvts.getRawParameterValue (id))
            applyLooperParameter (looperEngine, id, p->load());

    for (int pad = 0; pad < 12; ++pad)
    {
        for (auto* key : { "volume", "noteSource" })
            if (auto* p = apvts.getRawParameterValue ("looper_pad" + juce::String (pad) + "_" + key))
                applyLooperPadParameter (looperEngine, pad, key, p->load());
        applyPadParameters (pad);
    }

    if (auto* p = apvts.getRawParameterValue ("seq_volume"))
        sequencerEngine.setVolume (p->load());

    for (auto* id : { "keyboard_volume", "keyboard_glide", "keyboard_noteSource", "keyboard_release",
                      "keyboard_velSens", "keyboard_maxVoices", "keyboard_bendRange", "keyboard_oneShot",
                      "keyboard_correction", "keyboard_tuneSamples" })
        if (auto* p = apvts.getRawParameterValue (id))
            applyKeyboardParameter (id, p->load());

    // "globalTranspose" goes into the Keyboard only.
    if (auto* p = apvts.getRawParameterValue ("globalTranspose"))
        keyboardEngine.setGlobalTranspose (truncated (p->load()));

    applyExitAndGlideParameters();
}
