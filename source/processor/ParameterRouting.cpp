/*
 * Carries a parameter's value from the tree to the engines. A change is looked up by id and goes
 * through one switch on its route, which calls an engine setter directly or hands over to an
 * applier for a row, a pad, the Keyboard or the exit set; preparation sends the stored raw values
 * through the same switch. Transport calls act only when the engine's state differs, which lets
 * the "all playing" switches set the engines first and the member parameters afterwards without
 * starting anything twice. Those member parameters are written on the message thread, at once or
 * from the processor's timer.
 */
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterTable.h"

// Parameter values reach the engines here: parameterChanged finds the parameter's route in the
// table and applies the value, and reapplyRoutedParameters re-applies the current values at
// preparation. Values arrive as the parameter's raw float: switches are on above 0.5, counts and
// modes are rounded or truncated and clamped, milliseconds become seconds where a voice takes
// seconds.
//
// Runs on whatever thread sets a parameter (also the audio thread between blocks): no lock, no
// waiting, no allocation. Every engine setter called here stores atomics or posts to the engine's
// queue.

namespace
{
using Route = ParameterRoute;
using Emitter = ParameterIds::Emitter;
using Pad = ParameterIds::Pad;

// Lies outside the two real requests, 0 and 1, and must equal the value the request atomics start
// with, or the first timer tick would act on a request nobody made.
constexpr int noRequest = -1;

bool flag (float v) noexcept      { return v > 0.5f; }
// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2, where juce::roundToInt would
// give 3 and -3.
int truncated (float v) noexcept  { return (int) v; }
float seconds (float ms) noexcept { return ms / 1000.0f; }

// Selects what applyEmitterParameters re-applies. The row transport and the "all playing" switch
// are left out, so re-applying the set does not start or stop a row.
bool isEmitterSetRoute (Route route) noexcept
{
    return route == Route::emitterRhythmKnob || route == Route::emitterSetting || route == Route::emitterAutoAssign;
}

bool isAnyRoute (Route) noexcept { return true; }
} // namespace

//==================================================================================================
template <typename Setter>
void ORVELAudioProcessor::forEachEngine (Setter&& set)
{
    // The engines are separate types, so the callable is instantiated once for each; callers pass
    // a lambda taking auto&, and the setter it names must exist in all four.
    set (emitterEngine);
    set (looperEngine);
    set (sequencerEngine);
    set (keyboardEngine);
}

void ORVELAudioProcessor::parameterChanged (const juce::String& id, float v)
{
    if (const auto* entry = ParameterTable::get().find (id))
        routeParameter (*entry, v);
    else if (id.startsWith ("exit_"))   // only direct calls name an id the table lacks
        applyExitAndGlideParameters();
}

void ORVELAudioProcessor::routeParameter (const ParameterEntry& entry, float v)
{
    const auto route = entry.route();
    // Without a default case, a compiler can warn about a route that was added to the enum but has
    // no case here.
    switch (route)
    {
        case Route::unrouted:
        case Route::masterVolume:        break;   // read by every block
        case Route::syncToLodestar:      syncEnabled = flag (v); break;
        case Route::gracefulStop:
            emitterEngine.setGracefulStop (flag (v));
            looperEngine.setGracefulStop (flag (v));
            sequencerEngine.setGracefulStop (flag (v));
            break;
        case Route::globalTranspose:
            forEachEngine ([t = truncated (v)] (auto& engine) { engine.setGlobalTranspose (t); });
            break;
        case Route::emitterRhythmKnob:   emitterEngine.setRhythmKnob (v); break;
        case Route::emitterAutoAssign:   emitterEngine.setAutoAssign (flag (v)); break;
        // The family gives the key and the entry's member gives the row, so one case serves all
        // rows: member 5 with the glide key ends in setRowGlide (5, v).
        case Route::emitterSetting:      applyEmitterParameter (entry.member, entry.family->key.emitterKey, v); break;
        case Route::looperGlide:         looperEngine.setGlideMs (v); break;
        case Route::looperStep:          looperEngine.setMasterStep (juce::roundToInt (v)); break;
        case Route::looperStepReturn:    looperEngine.setStepReturn (flag (v)); break;
        case Route::looperStepVelGlide:  looperEngine.setStepVelGlide (flag (v)); break;
        // The master is addressed as one more slot of the setters that applyPadParameter uses for
        // the pads, with masterSlot in place of the pad number.
        case Route::looperMasterControl: looperEngine.setSlotControl (LooperEngine::masterSlot, juce::roundToInt (v)); break;
        case Route::looperMasterNeutral: looperEngine.setSlotNeutralNote (LooperEngine::masterSlot, juce::roundToInt (v)); break;
        case Route::looperMasterSource:  looperEngine.setMasterSource (juce::roundToInt (v)); break;
        case Route::looperMasterChannel: looperEngine.setSlotMidiChannel (LooperEngine::masterSlot, juce::roundToInt (v)); break;
        case Route::looperBendRange:     looperEngine.setBendRange (juce::roundToInt (v)); break;
        case Route::looperSoften:        looperEngine.setSoftenAmount (juce::jlimit (0.0f, 1.0f, v)); break;
        case Route::looperMasterVolume:  looperEngine.setMasterVolume (v); break;
        case Route::padSetting:          applyPadParameter (entry.member, entry.family->key.padKey, v); break;
        case Route::seqVolume:           sequencerEngine.setVolume (v); break;
        case Route::seqPortamento:       sequencerEngine.setPortamento (v); break;
        case Route::seqMidiOutput:       sequencerEngine.setMidiOutput (flag (v)); break;
        // The value passed in is not used: the three exit switches are set together, so all are
        // read again from the raw values, which the tree updates before it calls its listeners.
        case Route::exitSettings:        applyExitAndGlideParameters(); break;
        case Route::fadeIn:
            // Converted once and captured, so every engine gets the same time: 250 ms arrives as
            // 0.25 s.
            forEachEngine ([s = seconds (v)] (auto& engine) { engine.setFadeInTime (s); });
            break;
        case Route::glideType:
            forEachEngine ([g = truncated (v)] (auto& engine) { engine.setGlideType (g); });
            break;
        case Route::padPlaying:          setPadPlaying (entry.member, flag (v)); break;
        case Route::rowPlaying:          setRowPlaying (entry.member, flag (v)); break;
        case Route::looperAllPlaying:
            // The engine is switched before the member parameters follow. If pads 0 and 2 already
            // play and the switch goes on, those two are left alone and the others start; when the
            // member flags come back later they find the engine in agreement.
            for (int pad = 0; pad < ParameterTable::numPads; ++pad)
                setPadPlaying (pad, flag (v));
            followAllPlaying (wantedPadFlags, Route::padPlaying, flag (v));
            break;
        case Route::emitterAllPlaying:
            for (int row = 0; row < ParameterTable::numRows; ++row)
                setRowPlaying (row, flag (v));
            followAllPlaying (wantedRowFlags, Route::rowPlaying, flag (v));
            break;
        case Route::sequencerPlaying:
            // A repeated value must not act again: a second "on" while the Sequencer runs would
            // otherwise call start once more.
            if (flag (v) != sequencerEngine.isPlaying())
            {
                if (flag (v))
                    sequencerEngine.start();
                else
                    sequencerEngine.stop();
            }
            break;
        case Route::keyboardVolume:
        case Route::keyboardGlide:
        case Route::keyboardNoteSource:
        case Route::keyboardRelease:
        case Route::keyboardVelSens:
        case Route::keyboardMaxVoices:
        case Route::keyboardBendRange:
        case Route::keyboardOneShot:
        case Route::keyboardCorrection:
        case Route::keyboardTuneSamples: applyKeyboardParameter (route, v); break;
    }
}

//==================================================================================================
void ORVELAudioProcessor::setPadPlaying (int pad, bool on)
{
    // The range is tested first, so the engine is not asked about a pad that does not exist.
    // Returning when the state already matches keeps a repeated value, or the echo from
    // setMemberFlags, from restarting a playing pad.
    if (pad < 0 || pad >= ParameterTable::numPads || on == looperEngine.isPadPlaying (pad))
        return;

    if (on)
        looperEngine.startPad (pad);
    else
        looperEngine.stopPad (pad);
}

void ORVELAudioProcessor::setRowPlaying (int row, bool on)
{
    // Follows the same rule as setPadPlaying: an unknown row or a row already in the wanted state
    // is left untouched.
    if (row < 0 || row >= ParameterTable::numRows || on == emitterEngine.isRowPlaying (row))
        return;

    if (on)
        emitterEngine.startRow (row);
    else
        emitterEngine.stopRow (row);
}

// The member flags of an "all playing" switch follow at once on the message thread (dropping a
// request still waiting); from any other thread the request waits for the next timer tick, so no
// host hears about it from there.
void ORVELAudioProcessor::followAllPlaying (std::atomic<int>& request, ParameterRoute memberRoute, bool on)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // Cleared before the flags are set. Otherwise an older "off" left by another thread would
        // be carried out at the next tick, over the newer "on" set here.
        request.store (noRequest);
        setMemberFlags (memberRoute, on);
    }
    else
    {
        // A later request overwrites an earlier one, so "on" followed by "off" within one tick
        // leaves 0 and only the "off" reaches the member parameters.
        request.store (on ? 1 : 0);
    }
}

void ORVELAudioProcessor::setMemberFlags (ParameterRoute memberRoute, bool on)
{
    // The target is compared in the normalised 0 to 1 form that getValue returns and
    // setValueNotifyingHost takes. A member already at 1 differs from an "on" target by 0 and is
    // skipped, so the host is told only about the flags that really change.
    const float target = on ? 1.0f : 0.0f;

    // Each change comes back through parameterChanged, where the engine already agrees.
    for (const auto& entry : ParameterTable::get().getEntries())
        if (entry.route() == memberRoute)
            if (auto* param = getParameters()[entry.hostIndex]; param != nullptr && std::abs (param->getValue() - target) > 0.01f)
                param->setValueNotifyingHost (target);
}

void ORVELAudioProcessor::followAllPlayingRequests()
{
    // Taking the request and clearing it are one atomic step, so a request stored just afterwards
    // stays for the next tick and none is carried out twice.
    if (const int wanted = wantedPadFlags.exchange (noRequest); wanted != noRequest)
        setMemberFlags (Route::padPlaying, wanted == 1);
    if (const int wanted = wantedRowFlags.exchange (noRequest); wanted != noRequest)
        setMemberFlags (Route::rowPlaying, wanted == 1);
}

//==================================================================================================
void ORVELAudioProcessor::applyEmitterParameter (int emitter, ParameterIds::Emitter key, float value)
{
    // The row number can come straight from a caller, not only from the table, so it is checked
    // here before any row setter is reached.
    if (emitter < 0 || emitter >= ParameterTable::numRows)
        return;

    switch (key)
    {
        case Emitter::volume:       emitterEngine.setRowVolume (emitter, value); break;
        case Emitter::humanize:     emitterEngine.setRowHumanize (emitter, value); break;
        case Emitter::maxParticles: emitterEngine.setRowMaxParticles (emitter, truncated (value)); break;
        case Emitter::mode:         emitterEngine.setRowMode (emitter, truncated (value)); break;
        case Emitter::rhythm:       emitterEngine.setRowRhythm (emitter, truncated (value)); break;
        case Emitter::glide:        emitterEngine.setRowGlide (emitter, value); break;
        // The parameter counts one higher than the engine: a raw 61 sets note 60, and a raw 0 sets
        // -1, which lies below the MIDI note range.
        case Emitter::midiNote:     emitterEngine.setRowMidiNote (emitter, truncated (value) - 1); break;
        case Emitter::playing:      break;   // transport: its own route
    }
}

void ORVELAudioProcessor::applyEmitterParameter (int emitter, const juce::String& key, float value)
{
    // The loop index is cast to the key, so the enum must stay numbered from 0 without gaps and
    // numEmitterKeys must cover it. A text that matches no key name changes nothing.
    for (int k = 0; k < ParameterTable::numEmitterKeys; ++k)
        if (key == ParameterIds::keyName ((Emitter) k))
            applyEmitterParameter (emitter, (Emitter) k, value);
}

void ORVELAudioProcessor::applyPadParameter (int pad, ParameterIds::Pad key, float value)
{
    if (pad < 0 || pad >= ParameterTable::numPads)
        return;

    switch (key)
    {
        case Pad::volume:     looperEngine.setPadVolume (pad, value); break;
        case Pad::noteSource: looperEngine.setPadNoteSource (pad, truncated (value)); break;
        case Pad::step:       looperEngine.setPadStep (pad, juce::roundToInt (value)); break;
        case Pad::control:    looperEngine.setSlotControl (pad, juce::roundToInt (value)); break;
        case Pad::neutral:    looperEngine.setSlotNeutralNote (pad, juce::roundToInt (value)); break;
        case Pad::channel:    looperEngine.setSlotMidiChannel (pad, juce::roundToInt (value)); break;
        case Pad::repeatMode:
        case Pad::portamento:
        case Pad::playing:    break;   // the page and the saved state, "looper_glide", or the transport route
    }
}

void ORVELAudioProcessor::applyPadParameters (int pad)
{
    // Reads the stored values of these four keys only; the pad's volume and note source are not
    // touched. A pad outside the table is skipped if indexOf gives a negative index, since
    // rawParameterValue then returns null.
    for (auto key : { Pad::step, Pad::control, Pad::neutral, Pad::channel })
        if (auto* raw = rawParameterValue (ParameterTable::get().indexOf (key, pad)))
            applyPadParameter (pad, key, raw->load());
}

// A route that none of the branches names has no effect. The note source is reduced to two values:
// a raw 1 gives 1, and anything that rounds to another number gives 0.
void ORVELAudioProcessor::applyKeyboardParameter (ParameterRoute route, float v)
{
    // The engine's setters clamp (volume and sensitivity 0..1, times at least 0, 1..64 voices,
    // bend range 0..24, correction 0..4).
    if (route == Route::keyboardVolume)           keyboardEngine.setVolume (v);
    else if (route == Route::keyboardGlide)       keyboardEngine.setGlideMs (v);
    else if (route == Route::keyboardNoteSource)  keyboardEngine.setNoteSource (juce::roundToInt (v) == 1 ? 1 : 0);
    else if (route == Route::keyboardRelease)     keyboardEngine.setReleaseMs (v);
    else if (route == Route::keyboardVelSens)     keyboardEngine.setVelocitySensitivity (v);
    else if (route == Route::keyboardMaxVoices)   keyboardEngine.setMaxVoices (juce::roundToInt (v));
    else if (route == Route::keyboardBendRange)   keyboardEngine.setBendRange (juce::roundToInt (v));
    else if (route == Route::keyboardOneShot)     keyboardEngine.setOneShot (flag (v));
    else if (route == Route::keyboardCorrection)  keyboardEngine.setCorrection (juce::roundToInt (v));
    else if (route == Route::keyboardTuneSamples && flag (v) != keyboardTuneSamples.load())
    {
        // The setting is stored before the reload is requested, so the timer tick that takes the
        // request already finds the new value. Loading is left to that tick because it belongs on
        // the message thread. The comparison above keeps an unchanged value, as at preparation,
        // from causing a reload.
        keyboardTuneSamples = flag (v);
        keyboardReloadPending = true;
    }
}

void ORVELAudioProcessor::applyKeyboardParameter (const juce::String& id, float v)
{
    // The id may belong to any parameter: one routed elsewhere, such as the master volume, falls
    // through the route tests without effect, and an unknown id is ignored.
    if (const auto* entry = ParameterTable::get().find (id))
        applyKeyboardParameter (entry->route(), v);
}

void ORVELAudioProcessor::applyExitAndGlideParameters()
{
    const auto& table = ParameterTable::get();
    // Gives null for an id that has no raw value; a switch then counts as off, and a time or curve
    // is left as the engines have it.
    auto raw = [this, &table] (const char* id) { return rawParameterValue (table.indexOf (id)); };
    auto isOn = [&raw] (const char* id) { auto* p = raw (id); return p != nullptr && flag (p->load()); };

    // The three switches travel as one value, in the order stutter, filter, doppler: with only the
    // filter off, each engine receives true, false, true.
    const ExitModes modes { isOn (ParameterIds::exitStutter), isOn (ParameterIds::exitFilter), isOn (ParameterIds::exitDoppler) };
    forEachEngine ([modes] (auto& engine) { engine.setExitModes (modes); });

    // The duration is stored in milliseconds, so a raw 1500 reaches the engines as 1.5 seconds.
    if (auto* p = raw (ParameterIds::exitDuration))
        forEachEngine ([s = seconds (p->load())] (auto& engine) { engine.setExitSeconds (s); });
    // The glide curve and the fade-in as their own routes apply them.
    for (auto* id : { ParameterIds::glideType, ParameterIds::fadeIn })
        if (auto* p = raw (id))
            routeParameter (*table.find (id), p->load());
}

//==================================================================================================
void ORVELAudioProcessor::reapplyParameters (bool (*routeFilter) (ParameterRoute))
{
    const auto& table = ParameterTable::get();
    // The routed order holds table indices, which are also host indices, so the same number finds
    // both the entry and its raw value.
    for (int index : table.getRoutedOrder())
    {
        const auto& entry = table[index];
        auto* raw = rawParameterValue (index);
        if (raw == nullptr || ! routeFilter (entry.route()))
            continue;

        // The filter chooses which routes take part, and this mark in the table then decides how,
        // or whether, each one is applied.
        switch (entry.family->preparation)
        {
            case AtPreparation::reapplied:        routeParameter (entry, raw->load()); break;
            // routeParameter would send the transposition to all four engines; going to the
            // Keyboard directly leaves the other three as they are.
            case AtPreparation::intoKeyboardOnly: keyboardEngine.setGlobalTranspose (truncated (raw->load())); break;
            case AtPreparation::skipped:
            case AtPreparation::withExitSet:      break;
        }
    }
}

void ORVELAudioProcessor::applyEmitterParameters()
{
    // The filter only narrows the choice: an Emitter entry that the table marks as skipped at
    // preparation stays out here too.
    reapplyParameters (isEmitterSetRoute);
}

void ORVELAudioProcessor::reapplyRoutedParameters()
{
    // The loop passes over the entries marked withExitSet, so the call after it is what brings
    // their current values to the engines.
    reapplyParameters (isAnyRoute);
    applyExitAndGlideParameters();
}

std::atomic<float>* ORVELAudioProcessor::rawParameterValue (int hostIndex) const noexcept
{
    // Accepts a negative index, so a failed lookup can be passed straight in. Before the
    // constructor has filled the list, every index gives null.
    return hostIndex >= 0 && hostIndex < (int) rawValues.size() ? rawValues[(size_t) hostIndex] : nullptr;
}
