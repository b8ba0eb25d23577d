/*
 * Turns a hand-written list of parameter blocks into the flat, read-only table behind the layout,
 * listeners and state restore. The constructor first makes the blocks, then expands them into one
 * entry per global, row or pad parameter, and finally derives an id hash table and a listener
 * order from those entries. Blocks and entries must stay unchanged afterwards, because entries
 * point into the blocks and every index refers to a position in the entries. Callers look a
 * parameter up by id text, or by key and member through two index arrays that need no hashing.
 */
#include "processor/ParameterTable.h"

#include "engines/KeyboardEngine.h"
#include "engines/SequencerEngine.h"

#include <algorithm>

namespace
{
using Route = ParameterRoute;
using Prep = AtPreparation;
using Emitter = ParameterIds::Emitter;
using Pad = ParameterIds::Pad;
namespace ids = ParameterIds;

constexpr int numMidiNotes = 128;
constexpr int numMidiChannels = 16;

ParameterFamily floating (FamilyKey key, const char* name, juce::NormalisableRange<float> range, float defaultValue,
                          Route route, Prep preparation = Prep::reapplied)
{
    // The values follow the declaration order of ParameterFamily's members, as in the other
    // builders below, so reordering that struct means changing all four. The empty string is the
    // label, which milliseconds() can fill in afterwards.
    return { key, name, ParameterKind::floating, range, defaultValue, {}, "", route, preparation };
}

ParameterFamily integer (FamilyKey key, const char* name, int minimum, int maximum, int defaultValue,
                         Route route, Prep preparation = Prep::reapplied)
{
    // The interval of 1 makes the float range snap to whole numbers; the bounds are inclusive, so
    // -8 to 8 gives 17 values.
    return { key, name, ParameterKind::integer, { (float) minimum, (float) maximum, 1.0f }, (float) defaultValue, {}, "",
             route, preparation };
}

ParameterFamily toggle (FamilyKey key, const char* name, bool defaultValue, Route route, Prep preparation = Prep::reapplied)
{
    return { key, name, ParameterKind::toggle, { 0.0f, 1.0f, 1.0f }, defaultValue ? 1.0f : 0.0f, {}, "", route, preparation };
}

ParameterFamily choice (FamilyKey key, const char* name, const juce::StringArray& choices, int defaultIndex,
                        Route route, Prep preparation = Prep::reapplied)
{
    // The range covers the valid indices, so four choices give 0 to 3. At least two choices are
    // needed, since a NormalisableRange expects its end to lie above its start.
    return { key, name, ParameterKind::choice, { 0.0f, (float) (choices.size() - 1), 1.0f }, (float) defaultIndex, choices, "",
             route, preparation };
}

// Works on its own copy and returns it, so it can wrap a floating() call inside the block list.
ParameterFamily milliseconds (ParameterFamily family)
{
    family.label = "ms";
    return family;
}

// "Off", then "0 (C-2)" .. "127 (G8)": choice index j is MIDI note j - 1.
juce::StringArray makeMidiNoteChoices()
{
    // Note 60 gives 60 % 12 = 0 and 60 / 12 - 2 = 3, hence "60 (C3)"; with "Off" in front it sits
    // at choice index 61.
    static const char* const noteNames[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    juce::StringArray choices { "Off" };
    for (int note = 0; note < numMidiNotes; ++note)
        choices.add (juce::String (note) + " (" + noteNames[note % 12] + juce::String (note / 12 - 2) + ")");
    return choices;
}

// "Any", then "1" .. "16": the index is the MIDI channel, 0 for any.
juce::StringArray makeMidiChannelChoices()
{
    // Putting "Any" at index 0 lets the index serve as the channel number without an offset.
    juce::StringArray choices { "Any" };
    for (int channel = 1; channel <= numMidiChannels; ++channel)
        choices.add (juce::String (channel));
    return choices;
}

// The host order. Transport flags, "syncToLodestar", "gracefulStop", "seq_portamento",
// "seq_midiOutput" and the emitter glides are not re-applied at preparation.
std::vector<ParameterBlock> makeBlocks()
{
    // The lists are built once here and copied into each family that uses them. A choice's plain
    // value is its index, and that is what a saved state holds, so inserting or reordering texts
    // changes the meaning of existing states; adding at the end does not.
    const auto midiNotes = makeMidiNoteChoices();
    const auto midiChannels = makeMidiChannelChoices();
    // Shared by the legacy global and the per-row mode, so migration can copy the index unchanged.
    // The legacy defaults in the first block, 8 particles and mode 0, must equal the "untouched"
    // values in migrateLegacyEmitterParameters: it resets the legacy parameter to its default, and
    // with a different default the next restore would move the value over row 0 again.
    const juce::StringArray emitterModes { "Random", "Alphanumeric" };
    // The order matches the Emitter, Looper and Sequencer note source numbers in the saved state,
    // where 0 is written as "scale" and 1 as "chord".
    const juce::StringArray noteSources { "Scale", "Chord" };
    const juce::StringArray stripControls { "Buttons", "Keyboard", "Bend" };

    const auto global = [] (std::vector<ParameterFamily> families) { return ParameterBlock { ParameterScope::global, "", std::move (families) }; };
    const auto perRow = [] (std::vector<ParameterFamily> families) { return ParameterBlock { ParameterScope::emitterRow, "Emitter ", std::move (families) }; };
    const auto perPad = [] (const char* memberName, std::vector<ParameterFamily> families) { return ParameterBlock { ParameterScope::pad, memberName, std::move (families) }; };

    // Position decides the host index: the first block takes 0 to 7, and emitter row r then starts
    // at 8 + 7 * r. Inserting a family shifts everything after it, and in a row or pad block it
    // does so once per member, while a block added at the end moves nothing. Rows and pads appear
    // in several blocks, so one pad's parameters are not contiguous and must be reached through
    // indexOf. A fourth range value is the skew: with 0.5, the middle of the exit duration's
    // travel is 50 + 1950 * 0.25, about 537 ms.
    return {
        global ({
            floating (ids::masterVolume, "Master Volume", { 0.0f, 1.0f }, 0.8f, Route::masterVolume, Prep::skipped),
            integer (ids::globalTranspose, "Global Transpose", -8, 8, 0, Route::globalTranspose, Prep::intoKeyboardOnly),
            toggle (ids::syncToLodestar, "Sync to Lodestar", true, Route::syncToLodestar, Prep::skipped),
            toggle (ids::gracefulStop, "Allow Playing Audio to Finish", true, Route::gracefulStop, Prep::skipped),
            floating (ids::emitterRhythmKnob, "Emitter Rhythm", { 0.0f, 1.0f }, 0.0f, Route::emitterRhythmKnob),
            floating (ids::emitterHumanize, "Emitter Global Humanize", { 0.0f, 100.0f }, 0.0f, Route::unrouted),
            integer (ids::emitterMaxParticles, "Max Particles (Legacy)", 1, 64, 8, Route::unrouted),
            choice (ids::emitterMode, "Emitter Mode (Legacy)", emitterModes, 0, Route::unrouted),
        }),
        perRow ({
            floating (Emitter::volume, "Volume", { 0.0f, 1.0f }, 0.7f, Route::emitterSetting),
            floating (Emitter::humanize, "Humanize", { 0.0f, 100.0f }, 0.0f, Route::emitterSetting),
            integer (Emitter::maxParticles, "Max Particles", 1, 64, 8, Route::emitterSetting),
            choice (Emitter::mode, "Mode", emitterModes, 1, Route::emitterSetting),
            choice (Emitter::rhythm, "Rhythm", { "1/8", "1/4", "1/2", "1" }, 0, Route::emitterSetting),
            floating (Emitter::glide, "Glide", { 0.0f, 5000.0f }, 1000.0f, Route::emitterSetting, Prep::skipped),
            choice (Emitter::midiNote, "MIDI Note", midiNotes, 0, Route::emitterSetting),
        }),
        global ({
            floating (ids::looperMasterVolume, "Looper Volume", { 0.0f, 1.0f }, 0.8f, Route::looperMasterVolume),
            floating (ids::looperGlide, "Looper Glide", { 0.0f, 2000.0f }, 50.0f, Route::looperGlide),
        }),
        perPad ("Pad ", {
            floating (Pad::volume, "Volume", { 0.0f, 1.0f }, 0.7f, Route::padSetting),
            choice (Pad::repeatMode, "Repeat", { "One", "All" }, 0, Route::unrouted),
            choice (Pad::noteSource, "Note Source", noteSources, 1, Route::padSetting),
            floating (Pad::portamento, "Portamento", { 0.0f, 2000.0f }, 100.0f, Route::unrouted),
        }),
        global ({
            floating (ids::seqVolume, "Sequencer Volume", { 0.0f, 1.0f }, SequencerEngine::defaultVolume, Route::seqVolume),
            floating (ids::seqPortamento, "Sequencer Portamento", { 0.0f, 2000.0f }, SequencerEngine::defaultPortamentoMs,
                      Route::seqPortamento, Prep::skipped),
            toggle (ids::seqMidiOutput, "MIDI Output", false, Route::seqMidiOutput, Prep::skipped),
            toggle (ids::exitStutter, "Exit: Stutter Decay", false, Route::exitSettings, Prep::withExitSet),
            toggle (ids::exitFilter, "Exit: Filter Sweep", false, Route::exitSettings, Prep::withExitSet),
            toggle (ids::exitDoppler, "Exit: Doppler Drop", false, Route::exitSettings, Prep::withExitSet),
            milliseconds (floating (ids::exitDuration, "Exit Duration", { 50.0f, 2000.0f, 1.0f, 0.5f }, 500.0f,
                                    Route::exitSettings, Prep::withExitSet)),
            milliseconds (floating (ids::fadeIn, "Sample Fade-In", { 0.0f, 200.0f, 1.0f }, 5.0f, Route::fadeIn, Prep::withExitSet)),
            choice (ids::glideType, "Glide Curve Type",
                    { "Linear", "Exponential", "Logarithmic", "Stepped (Chromatic)", "Stepped (Scale)", "S-Curve", "Iver Dask" },
                    SequencerEngine::defaultGlideType, Route::glideType, Prep::withExitSet),
        }),
        perPad ("Looper Pad ", {
            toggle (Pad::playing, "Playing", false, Route::padPlaying, Prep::skipped),
        }),
        global ({
            toggle (ids::looperAllPlaying, "All Loopers Playing", false, Route::looperAllPlaying, Prep::skipped),
        }),
        perRow ({
            toggle (Emitter::playing, "Playing", false, Route::rowPlaying, Prep::skipped),
        }),
        global ({
            toggle (ids::emitterAllPlaying, "All Emitters Playing", false, Route::emitterAllPlaying, Prep::skipped),
            toggle (ids::emitterAutoAssign, "Emitter Auto Assign MIDI", false, Route::emitterAutoAssign),
            toggle (ids::sequencerPlaying, "Sequencer Playing", false, Route::sequencerPlaying, Prep::skipped),
            integer (ids::looperStep, "Looper Step", LooperStepInput::minStep, LooperStepInput::maxStep, 0, Route::looperStep),
            choice (ids::midiKeyboardTarget, "MIDI Keyboard Plays", { "Emitters", "Looper Steps", "Keyboard", "Off" }, 0, Route::unrouted),
            toggle (ids::looperStepReturn, "Looper Step Returns on Release", false, Route::looperStepReturn),
            toggle (ids::looperStepVelGlide, "Looper Step Velocity to Glide", false, Route::looperStepVelGlide),
            floating (ids::keyboardVolume, "Keyboard Volume", { 0.0f, 1.0f }, KeyboardEngine::defaultVolume, Route::keyboardVolume),
            milliseconds (floating (ids::keyboardGlide, "Keyboard Glide", { 0.0f, 5000.0f }, KeyboardEngine::defaultGlideMs,
                                    Route::keyboardGlide)),
            choice (ids::keyboardNoteSource, "Keyboard Note Source", noteSources, 0, Route::keyboardNoteSource),
            milliseconds (floating (ids::keyboardRelease, "Keyboard Release", { 0.0f, 10000.0f, 1.0f, 0.3f },
                                    KeyboardEngine::defaultReleaseMs, Route::keyboardRelease)),
            floating (ids::keyboardVelSens, "Keyboard Velocity Sensitivity", { 0.0f, 1.0f },
                      KeyboardEngine::defaultVelocitySensitivity, Route::keyboardVelSens),
            integer (ids::keyboardMaxVoices, "Keyboard Voices", 1, 64, KeyboardEngine::defaultMaxVoices, Route::keyboardMaxVoices),
            integer (ids::keyboardBendRange, "Keyboard Bend Range", 0, 24, KeyboardEngine::defaultBendRange, Route::keyboardBendRange),
            toggle (ids::keyboardOneShot, "Keyboard One-Shot", false, Route::keyboardOneShot),
        }),
        perPad ("Looper Pad ", {
            integer (Pad::step, "Step", LooperStepInput::minStep, LooperStepInput::maxStep, 0, Route::padSetting),
            choice (Pad::control, "Control", stripControls, 0, Route::padSetting),
            integer (Pad::neutral, "Neutral Note", 0, 127, 60, Route::padSetting),
        }),
        global ({
            choice (ids::looperMasterControl, "Looper Master Control", stripControls, 0, Route::looperMasterControl),
            integer (ids::looperMasterNeutral, "Looper Master Neutral Note", 0, 127, 60, Route::looperMasterNeutral),
            choice (ids::looperMasterSource, "Looper Master Source", { "Each Pad's Own", "Scale", "Chord" }, 0, Route::looperMasterSource),
            integer (ids::looperBendRange, "Looper Bend Range (steps)", 1, 12, 2, Route::looperBendRange),
        }),
        perPad ("Looper Pad ", {
            choice (Pad::channel, "MIDI Channel", midiChannels, 0, Route::padSetting),
        }),
        global ({
            choice (ids::looperMasterChannel, "Looper Master MIDI Channel", midiChannels, 0, Route::looperMasterChannel),
            choice (ids::keyboardCorrection, "Keyboard Correction", { "Corrective", "Filter", "Stack (Chrom)", "Stack (White)", "Off" }, 0,
                    Route::keyboardCorrection),
            toggle (ids::keyboardTuneSamples, "Keyboard Tune Samples", true, Route::keyboardTuneSamples),
            floating (ids::looperSoften, "Looper Soften Extremes", { 0.0f, 1.0f }, 1.0f, Route::looperSoften),
        }),
    };
}

// Only the key field that belongs to the scope is read; the others keep their constructor
// defaults. A pad key placed in a row block would therefore silently yield the row's volume id.
juce::String idOf (ParameterScope scope, const FamilyKey& key, int member)
{
    switch (scope)
    {
        case ParameterScope::global:     return key.id;
        case ParameterScope::emitterRow: return ParameterIds::emitter (member, key.emitterKey);
        case ParameterScope::pad:        return ParameterIds::pad (member, key.padKey);
    }
    // Reached only for a value outside the enum. The switch has no default label, so a compiler
    // can warn when a new scope lacks its case.
    return {};
}

// FNV-1a over the id's UTF-8 bytes.
uint32_t hashOf (juce::StringRef id) noexcept
{
    // The multiplication wraps modulo 2^32, which is well defined for unsigned values and part of
    // the hash.
    uint32_t hash = 2166136261u;
    // The cast to uint8_t matters where char is signed: a byte of 0x80 or above would otherwise be
    // sign-extended and alter the upper 24 bits too.
    for (auto* c = id.text.getAddress(); *c != 0; ++c)
        hash = (hash ^ (uint8_t) *c) * 16777619u;
    return hash;
}

// A global counts as one member so that addEntries can use the same loop for every scope.
int membersOf (ParameterScope scope) noexcept
{
    switch (scope)
    {
        case ParameterScope::global:     return 1;
        case ParameterScope::emitterRow: return ParameterTable::numRows;
        case ParameterScope::pad:        return ParameterTable::numPads;
    }
    return 0;
}
} // namespace

//==================================================================================================
const ParameterTable& ParameterTable::get()
{
    // Initialisation of a function-local static is thread-safe in C++, so concurrent first callers
    // wait for one finished table.
    static const ParameterTable table;
    return table;
}

// The order matters: the blocks exist before the body runs, and both later steps read the entries
// that addEntries makes.
ParameterTable::ParameterTable()
    : blocks (makeBlocks())
{
    addEntries();
    buildLookup();
    buildRoutedOrder();
}

void ParameterTable::addEntries()
{
    // The arrays start out zeroed, but 0 is a real host index (the master volume), so every cell
    // is set to -1. A key that no block lists then reads as absent.
    for (auto& row : rowIndices)
        row.fill (-1);
    for (auto& pad : padIndices)
        pad.fill (-1);

    // The loops must take blocks and families by reference: each entry keeps the family's address,
    // and a loop copy would leave it dangling.
    for (const auto& block : blocks)
    {
        // Members form the outer loop, so all of row 0's families come before row 1's. Swapping
        // the loops would change the host order.
        for (int member = 0; member < membersOf (block.scope); ++member)
        {
            for (const auto& family : block.families)
            {
                // The size before the push is the new entry's position, which keeps
                // entries[i].hostIndex equal to i. The member stays -1 for globals.
                ParameterEntry entry { idOf (block.scope, family.key, member), family.name, &family, block.scope, -1,
                                       (int) entries.size() };
                // Displayed numbers start at 1 while members start at 0: pad 0's step is named
                // "Looper Pad 1 Step".
                if (block.scope != ParameterScope::global)
                {
                    entry.member = member;
                    entry.name = block.memberName + juce::String (member + 1) + " " + family.name;
                }
                // The enum value is used directly as the array index. The arrays are sized from
                // the "playing" key plus one, so that key must remain the last of its enum.
                if (block.scope == ParameterScope::emitterRow)
                    rowIndices[(size_t) family.key.emitterKey][(size_t) member] = entry.hostIndex;
                if (block.scope == ParameterScope::pad)
                    padIndices[(size_t) family.key.padKey][(size_t) member] = entry.hostIndex;
                entries.push_back (std::move (entry));
            }
        }
    }
}

void ParameterTable::buildLookup()
{
    // The capacity is the smallest power of two that is at least four times the entry count, for
    // example 1024 for 150 entries. A power of two lets a mask replace the modulo, and the many
    // free slots keep probes short and guarantee that a search for an unknown id ends.
    uint32_t capacity = 1;
    while (capacity < 4 * entries.size())
        capacity <<= 1;

    slots.assign (capacity, -1);
    slotMask = capacity - 1;

    for (const auto& entry : entries)
    {
        // This look-up runs against the partly filled table, so slots and slotMask must be set
        // before the loop. The check exists only in debug builds; in a release build find would
        // return the earlier of two equal ids.
        jassert (find (entry.id) == nullptr); // every id once
        auto slot = hashOf (entry.id) & slotMask;
        // Linear probing: a taken slot moves the entry on to the next, and the mask wraps the last
        // slot round to 0. find must step in exactly the same way.
        while (slots[slot] >= 0)
            slot = (slot + 1) & slotMask;
        slots[slot] = entry.hostIndex;
    }
}

void ParameterTable::buildRoutedOrder()
{
    // Unrouted parameters stay in the entries and can be found by id, but get no place in the
    // listener order.
    for (const auto& entry : entries)
        if (entry.route() != ParameterRoute::unrouted)
            routedOrder.push_back (entry.hostIndex);

    // The stable sort keeps host order where route and member are equal. Pad 0's volume, note
    // source, step, control, neutral note and channel thus come together, in that order, before
    // pad 1's, although they come from separate blocks.
    std::stable_sort (routedOrder.begin(), routedOrder.end(), [this] (int a, int b)
    {
        const auto& x = entries[(size_t) a];
        const auto& y = entries[(size_t) b];
        // Compares by declaration order in ParameterRoute, so moving an enumerator there also
        // moves its registration.
        if (x.route() != y.route())
            return x.route() < y.route();
        return x.member < y.member;
    });
}

//==================================================================================================
const ParameterEntry* ParameterTable::find (juce::StringRef id) const noexcept
{
    // Before buildLookup has run there is no slot to read, and indexing the empty vector would be
    // out of bounds.
    if (slots.empty())
        return nullptr;

    // Different ids can share a slot, so the full text is compared before an entry is accepted.
    // Nothing is ever removed from the table, so the first empty slot proves that the id is
    // absent.
    for (auto slot = hashOf (id) & slotMask; slots[slot] >= 0; slot = (slot + 1) & slotMask)
        if (const auto& entry = entries[(size_t) slots[slot]]; entry.id == id)
            return &entry;
    return nullptr;
}

int ParameterTable::indexOf (juce::StringRef id) const noexcept
{
    const auto* entry = find (id);
    return entry != nullptr ? entry->hostIndex : -1;
}

int ParameterTable::indexOf (ParameterIds::Emitter key, int row) const noexcept
{
    // Only the row is range-checked; the key must be a real enumerator.
    return row >= 0 && row < numRows ? rowIndices[(size_t) key][(size_t) row] : -1;
}

int ParameterTable::indexOf (ParameterIds::Pad key, int pad) const noexcept
{
    return pad >= 0 && pad < numPads ? padIndices[(size_t) key][(size_t) pad] : -1;
}

const juce::String& ParameterTable::id (ParameterIds::Emitter key, int row) const noexcept
{
    // The assertion vanishes in release builds, where -1 cast to size_t would index far outside
    // the entries, so callers must pass a valid row. The returned reference stays valid for as
    // long as the table exists.
    jassert (indexOf (key, row) >= 0);
    return entries[(size_t) indexOf (key, row)].id;
}

const juce::String& ParameterTable::id (ParameterIds::Pad key, int pad) const noexcept
{
    jassert (indexOf (key, pad) >= 0);
    return entries[(size_t) indexOf (key, pad)].id;
}

bool ParameterTable::isTransport (ParameterRoute route) noexcept
{
    // State restore forces these routes to off, whatever was saved. A new play flag must be added
    // here, or a restored state could bring it back switched on. Being skipped at preparation is
    // not the same thing: the sequencer's MIDI output is skipped there, yet its saved value is
    // restored.
    return route == ParameterRoute::padPlaying || route == ParameterRoute::looperAllPlaying || route == ParameterRoute::rowPlaying
        || route == ParameterRoute::emitterAllPlaying || route == ParameterRoute::sequencerPlaying;
}
