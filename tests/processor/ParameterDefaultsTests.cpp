/*
 * Takes snapshots of every readable setting as lists of names and numbers and compares them
 * position by position. One test hands each routed default to a fresh processor and expects
 * nothing to change, which ties the engines' initial values to the parameter table. The other
 * changes one parameter per family with the listeners removed, prepares the processor, and uses
 * the differences from a prepared reference to tell which settings preparation re-applies.
 */
#include <gtest/gtest.h>
#include "ProcessorTestSupport.h"

#include <set>
#include <string>
#include <vector>

// The engines' own initial settings against the parameter defaults, and what preparation
// re-applies, compared through every setting the engines let a reader see.

namespace
{
using Route = ParameterRoute;
using Setting = std::pair<std::string, double>;

// Packs the three switches into one number so that they compare like any other setting: stutter
// and doppler together give 1 + 4 = 5.
double bits (ExitModes m) { return (m.stutter ? 1 : 0) + (m.filter ? 2 : 0) + (m.doppler ? 4 : 0); }

// The order of the entries must be the same on each call, because snapshots are matched by index
// and not by name. A setting that is not added here goes unnoticed by both tests, so a new engine
// setting needs its line here.
std::vector<Setting> readSettings (ORVELAudioProcessor& p)
{
    std::vector<Setting> s;
    auto add = [&s] (std::string name, double value) { s.emplace_back (std::move (name), value); };

    add ("syncEnabled", p.syncEnabled.load());
    add ("keyboardTuneSamples", p.keyboardTuneSamples.load());
    add ("keyboardReloadPending", p.keyboardReloadPending.load());

    const auto& emitter = p.emitterEngine;
    for (int row = 0; row < EmitterEngine::numRows; ++row)
    {
        const auto r = "emitter row " + std::to_string (row) + " ";
        add (r + "volume", emitter.getRowVolume (row));
        add (r + "humanize", emitter.getRowHumanize (row));
        add (r + "maxParticles", emitter.getRowMaxParticles (row));
        add (r + "mode", emitter.getRowMode (row));
        add (r + "pattern", emitter.getRowPattern (row));
        add (r + "midiNote", emitter.getRowMidiNote (row));
        add (r + "glide", emitter.getRowGlide (row));
        add (r + "playing", emitter.isRowPlaying (row));
    }
    add ("emitter autoAssign", emitter.isAutoAssign());
    add ("emitter gracefulStop", emitter.isGracefulStop());
    // Both engines own a pool of the same type, so one loop reads them. The address decides the
    // prefix, which keeps the two sets of names apart in a failure message.
    for (auto* pool : { &emitter.getPool(), &p.sequencerEngine.getPool() })
    {
        const std::string name = pool == &emitter.getPool() ? "emitter pool " : "sequencer pool ";
        add (name + "gain", pool->getGain());
        add (name + "glideMs", pool->getGlideMs());
        add (name + "glideType", pool->getGlideType());
        add (name + "fadeIn", pool->getFadeInTime());
        add (name + "exitModes", bits (pool->getExitModes()));
        add (name + "exitSeconds", pool->getExitSeconds());
        add (name + "globalTranspose", pool->getGlobalTranspose());
    }

    const auto& looper = p.looperEngine;
    const auto& steps = looper.getStepInput();
    for (int pad = 0; pad < LooperEngine::numPads; ++pad)
    {
        const auto r = "pad " + std::to_string (pad) + " ";
        add (r + "volume", looper.getPadVolume (pad));
        add (r + "glideMs", looper.getPadGlideMs (pad));
        add (r + "noteSource", looper.getPadNoteSource (pad));
        add (r + "repeatMode", looper.getPadRepeatMode (pad));
        add (r + "playing", looper.isPadPlaying (pad));
    }
    // Slots are counted apart from the pads because the step input has one for the master as well.
    for (int slot = 0; slot < LooperStepInput::numSlots; ++slot)
    {
        const auto r = "step slot " + std::to_string (slot) + " ";
        add (r + "step", steps.getSlotStep (slot));
        add (r + "control", steps.getSlotControl (slot));
        add (r + "neutral", steps.getSlotNeutralNote (slot));
        add (r + "channel", steps.getSlotMidiChannel (slot));
    }
    add ("looper bendRange", steps.getBendRange());
    add ("looper masterSource", steps.getMasterSource());
    add ("looper stepReturn", steps.getStepReturn());
    add ("looper stepVelGlide", steps.getStepVelGlide());
    add ("looper masterVolume", looper.getMasterVolume());
    add ("looper soften", looper.getSoftenAmount());
    add ("looper gracefulStop", looper.isGracefulStop());
    add ("looper globalTranspose", looper.getGlobalTranspose());
    add ("looper exitModes", bits (looper.getExitModes()));
    add ("looper exitSeconds", looper.getExitSeconds());
    add ("looper fadeIn", looper.getFadeInTime());
    add ("looper glideType", looper.getGlideType());

    const auto& seq = p.sequencerEngine;
    add ("sequencer volume", seq.getVolume());
    add ("sequencer gracefulStop", seq.getGracefulStop());
    add ("sequencer midiOutput", seq.isMidiOutputOn());
    add ("sequencer globalTranspose", seq.getGlobalTranspose());
    add ("sequencer playing", seq.isPlaying());

    const auto& kb = p.keyboardEngine;
    add ("keyboard volume", kb.getVolume());
    add ("keyboard glideMs", kb.getGlideMs());
    add ("keyboard releaseMs", kb.getReleaseMs());
    add ("keyboard velocitySensitivity", kb.getVelocitySensitivity());
    add ("keyboard exitSeconds", kb.getExitSeconds());
    add ("keyboard fadeIn", kb.getFadeInTime());
    add ("keyboard noteSource", kb.getNoteSource());
    add ("keyboard maxVoices", kb.getMaxVoices());
    add ("keyboard bendRange", kb.getBendRange());
    add ("keyboard globalTranspose", kb.getGlobalTranspose());
    add ("keyboard glideType", kb.getGlideType());
    add ("keyboard exitBits", kb.getExitBits());
    add ("keyboard oneShot", kb.isOneShot());
    add ("keyboard correction", kb.getCorrection());
    return s;
}

// The names of the settings that differ (values within a float's rounding count as equal).
std::vector<std::string> differences (const std::vector<Setting>& a, const std::vector<Setting>& b)
{
    std::vector<std::string> names;
    // Stops at the end of the shorter list, so a caller that cannot rely on equal lengths has to
    // check them first. The tolerance is absolute up to 1 and relative above it: 0.000001 at 0.5,
    // but 0.001 at 1000.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::abs (a[i].second - b[i].second) > 1.0e-6 * std::max (1.0, std::abs (a[i].second)))
            names.push_back (a[i].first + ": " + std::to_string (a[i].second) + " vs " + std::to_string (b[i].second));
    return names;
}

// getDefaultValue() is normalised to 0..1, whereas parameterChanged() expects the value in the
// parameter's own range.
float plainDefault (const juce::RangedAudioParameter& param)
{
    return param.convertFrom0to1 (param.getDefaultValue());
}

// A value other than the default, for every kind of parameter.
float otherNormalisedValue (const juce::RangedAudioParameter& param)
{
    // Picks the end of the range farther from the default: 0.3 gives 1 and 0.5 gives 0. The change
    // is thus at least half the normalised range and cannot vanish in rounding to a step.
    return param.getDefaultValue() < 0.5f ? 1.0f : 0.0f;
}
} // namespace

// A parameter left at its default never reaches the engines before the first preparation, so
// each engine must start where the default would have put it.
TEST (ParameterDefaults, EveryEngineStartsWhereTheRoutedDefaultsPutIt)
{
    // Neither processor in this test is prepared, because preparation would re-apply parameters
    // and hide a wrong initial value.
    ORVELAudioProcessor constructed;
    const auto initial = readSettings (constructed);

    ORVELAudioProcessor routed;
    const auto& table = ParameterTable::get();
    for (int index : table.getRoutedOrder())
    {
        const auto& id = table[index].id;
        // Calling the listener directly delivers each default without depending on the parameter
        // to report a change.
        routed.parameterChanged (id, plainDefault (*routed.apvts.getParameter (id)));
    }

    const auto afterRouting = readSettings (routed);
    // Needed first, since the comparison below ignores entries beyond the shorter list.
    ASSERT_EQ (initial.size(), afterRouting.size());
    // Compared with an empty list, rather than tested for emptiness, so that a failure prints the
    // settings that differ.
    EXPECT_EQ (differences (initial, afterRouting), std::vector<std::string>());
}

// Each routed parameter changed while the processor did not listen: preparation brings it into
// the engines, except the ones it leaves alone.
TEST (ParameterDefaults, PreparationReappliesAllButTheTransportAndTheListedSettings)
{
    // For these a difference after preparation is the failure: making preparation re-apply one of
    // them means taking it off this list.
    const std::set<juce::String> notReapplied { ParameterIds::syncToLodestar, ParameterIds::gracefulStop,
                                                ParameterIds::seqPortamento, ParameterIds::seqMidiOutput };

    ORVELAudioProcessor reference;
    // Same rate and block size as for the processors below, so whatever preparation itself alters
    // is in both snapshots and cancels out.
    reference.prepareToPlay (48000.0, 256);
    const auto prepared = readSettings (reference);

    const auto& table = ParameterTable::get();
    // Families are told apart by address, which works because the members of a family point to the
    // same object.
    std::set<const ParameterFamily*> seen;
    for (int index : table.getRoutedOrder())
    {
        const auto& entry = table[index];
        // The insertion runs first and reports false for a family already seen, so only the first
        // member met in routed order gets further.
        if (! seen.insert (entry.family).second || entry.route() == Route::masterVolume)
            continue;   // one member of each family; "masterVolume" reaches no engine

        // A fresh processor for each family keeps one changed parameter from showing up in the
        // next family's differences.
        ORVELAudioProcessor p;
        // With the listeners gone, setting the parameter below cannot reach the engines by itself,
        // so any difference found must come from prepareToPlay.
        for (int routedIndex : table.getRoutedOrder())
            p.apvts.removeParameterListener (table[routedIndex].id, &p);

        // The family's last member, so that neither the first row nor the first pad stands for all.
        const auto& member = entry.member < 0 ? entry
                           : table[entry.scope == ParameterScope::pad ? table.indexOf (entry.family->key.padKey, ParameterTable::numPads - 1)
                                                                       : table.indexOf (entry.family->key.emitterKey, ParameterTable::numRows - 1)];
        auto& param = *p.apvts.getParameter (member.id);
        param.setValueNotifyingHost (otherNormalisedValue (param));
        p.prepareToPlay (48000.0, 256);

        // The row glide is matched by its family key and not through the list above, because each
        // row has an id of its own. Transport flags are expected to stay as they are: preparing
        // must not start or stop anything.
        const bool expectReapplied = notReapplied.count (entry.id) == 0 && ! ParameterTable::isTransport (entry.route())
                                  && ! (entry.scope == ParameterScope::emitterRow && entry.family->key.emitterKey == ParameterIds::Emitter::glide)
                                  // the rows' own rhythms are re-applied after the knob and win
                                  && entry.route() != Route::emitterRhythmKnob;
        const auto changed = differences (prepared, readSettings (p));
        // Checks both directions: a setting that should come back and does not fails, and so does
        // one that comes back unexpectedly. The first difference is added to the message to show
        // where.
        EXPECT_EQ (! changed.empty(), expectReapplied) << member.id << (changed.empty() ? "" : ": " + changed.front());

        if (entry.route() == Route::globalTranspose)
        {
            // Has to be fatal, because front() on an empty list is undefined. The snapshot holds
            // the global transpose of both pools, the Looper, the Sequencer and the Keyboard, so a
            // second engine taking it would make the count 2 or more.
            ASSERT_EQ (changed.size(), 1u);
            // rfind with position 0 can match only at the very start, so this is a test for the
            // prefix; the two values follow the name in the string.
            EXPECT_EQ (changed.front().rfind ("keyboard globalTranspose", 0), 0u) << "only the Keyboard takes it";
        }
    }
}
