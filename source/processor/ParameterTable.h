#pragma once

#include <juce_core/juce_core.h>

#include "engines/EmitterEngine.h"
#include "engines/LooperEngine.h"
#include "processor/ParameterIds.h"

#include <array>
#include <cstdint>
#include <vector>

// Every host parameter, described once: its id, name, type, range, default, choices, label, the
// route its value takes into the engines and what preparation does with it. The layout, the
// listener registration, the routing and the re-application at preparation are all made from it.
//
// Adding a parameter means adding one family to ParameterTable.cpp (and, when it drives something,
// one route and its case in ParameterRouting.cpp).

// What a parameter's value drives. Routed values are declared in the order in which the processor
// registers as their listener; parameters of one route follow each other by row or pad, then in
// host order.
enum class ParameterRoute : uint8_t
{
    unrouted,              // no listener: read where it is used, or driving nothing
    masterVolume,          // listened to, but read by every block
    globalTranspose,
    syncToLodestar,
    gracefulStop,
    emitterRhythmKnob,
    looperGlide,
    looperStep,
    looperStepReturn,
    looperStepVelGlide,
    looperMasterControl,
    looperMasterNeutral,
    looperMasterSource,
    looperBendRange,
    looperSoften,
    looperMasterChannel,
    looperMasterVolume,
    seqVolume,
    seqPortamento,
    seqMidiOutput,
    exitSettings,          // any exit id re-reads the whole exit, glide-curve and fade-in set
    fadeIn,
    glideType,
    padSetting,            // a pad's volume, note source, step, control, neutral note or channel
    emitterSetting,        // one of an emitter row's values
    padPlaying,
    looperAllPlaying,
    rowPlaying,
    emitterAllPlaying,
    emitterAutoAssign,
    sequencerPlaying,
    keyboardVolume,
    keyboardGlide,
    keyboardNoteSource,
    keyboardRelease,
    keyboardVelSens,
    keyboardMaxVoices,
    keyboardBendRange,
    keyboardOneShot,
    keyboardCorrection,
    keyboardTuneSamples
};

// What prepareToPlay does with a routed parameter's current value.
enum class AtPreparation : uint8_t
{
    skipped,            // left as the last change gave it
    reapplied,          // through its route
    intoKeyboardOnly,   // "globalTranspose": only the Keyboard's setting
    withExitSet         // the exit, glide-curve and fade-in set, re-read once after the rest
};

enum class ParameterKind : uint8_t { floating, integer, toggle, choice };

// Global parameters exist once, the others once per emitter row or per pad.
enum class ParameterScope : uint8_t { global, emitterRow, pad };

// Which parameter a family is: a global id, or the key of a row's or a pad's parameter.
struct FamilyKey
{
    FamilyKey (const char* globalId) noexcept : id (globalId) {}
    FamilyKey (ParameterIds::Emitter key) noexcept : emitterKey (key) {}
    FamilyKey (ParameterIds::Pad key) noexcept : padKey (key) {}

    const char* id = nullptr;
    ParameterIds::Emitter emitterKey = ParameterIds::Emitter::volume;
    ParameterIds::Pad padKey = ParameterIds::Pad::volume;
};

// One parameter, or one parameter of every row or pad.
struct ParameterFamily
{
    FamilyKey key;
    const char* name;                        // a global's name, or the text after the member's name
    ParameterKind kind;
    juce::NormalisableRange<float> range;    // integers, toggles and choices step by 1
    float defaultValue;                      // plain: a choice's index, 0 or 1 for a toggle
    juce::StringArray choices;
    const char* label;
    ParameterRoute route;
    AtPreparation preparation;
};

// Families whose members follow each other: the globals (one member), or all families of one row
// (or pad), then all of the next.
struct ParameterBlock
{
    ParameterScope scope;
    const char* memberName;                  // "Emitter ", "Pad " or "Looper Pad " + (i + 1) + " "
    std::vector<ParameterFamily> families;
};

// One host parameter.
struct ParameterEntry
{
    juce::String id, name;
    const ParameterFamily* family = nullptr;
    ParameterScope scope = ParameterScope::global;
    int member = -1;                         // the row or pad, -1 for a global
    int hostIndex = 0;

    ParameterRoute route() const noexcept { return family->route; }
};

// Built once, on first use (the first processor's construction, on the message thread); after
// that every call is read-only and safe on any thread, and the look-ups allocate nothing.
class ParameterTable
{
public:
    static constexpr int numRows = EmitterEngine::numRows;
    static constexpr int numPads = LooperEngine::numPads;
    static constexpr int numEmitterKeys = (int) ParameterIds::Emitter::playing + 1;
    static constexpr int numPadKeys = (int) ParameterIds::Pad::playing + 1;

    static const ParameterTable& get();

    // Every parameter, in host order.
    const std::vector<ParameterEntry>& getEntries() const noexcept { return entries; }
    int size() const noexcept { return (int) entries.size(); }
    const ParameterEntry& operator[] (int hostIndex) const noexcept { return entries[(size_t) hostIndex]; }
    // The host indices of the routed parameters, in listener registration order.
    const std::vector<int>& getRoutedOrder() const noexcept { return routedOrder; }

    // The entry of an id, or null: a hash look-up, no allocation.
    const ParameterEntry* find (juce::StringRef id) const noexcept;
    // Host indices; -1 for an unknown id or an index outside the rows or pads.
    int indexOf (juce::StringRef id) const noexcept;
    int indexOf (ParameterIds::Emitter key, int row) const noexcept;
    int indexOf (ParameterIds::Pad key, int pad) const noexcept;

    // The ids as the pages attach to them, without building a string. The row or pad must be valid.
    const juce::String& id (ParameterIds::Emitter key, int row) const noexcept;
    const juce::String& id (ParameterIds::Pad key, int pad) const noexcept;

    static bool isTransport (ParameterRoute route) noexcept;

private:
    ParameterTable();

    void addEntries();
    void buildLookup();
    void buildRoutedOrder();

    std::vector<ParameterBlock> blocks;
    std::vector<ParameterEntry> entries;
    std::vector<int> routedOrder;
    std::array<std::array<int, numRows>, numEmitterKeys> rowIndices {};
    std::array<std::array<int, numPads>, numPadKeys> padIndices {};
    std::vector<int> slots;                  // open addressing on the id's hash; -1 is empty
    uint32_t slotMask = 0;

    JUCE_DECLARE_NON_COPYABLE (ParameterTable)
};
