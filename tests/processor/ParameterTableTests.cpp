/*
 * Holds the parameter table against a second, hand-written statement of the same facts: which ids
 * exist, which route an id takes and in which order the processor listens to them. firstMatchRoute
 * works a route out from the text of an id, and registrationOrder spells the routed ids one after
 * another; the tests compare table() and two static functions of ORVELAudioProcessor with them.
 * The table is only read, so the tests can run in any order. A new routed parameter has to be
 * spelled here too, and the expected table size raised.
 */
#include <gtest/gtest.h>

#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterTable.h"

#include <map>

namespace
{
using Route = ParameterRoute;
using Emitter = ParameterIds::Emitter;
using Pad = ParameterIds::Pad;

const ParameterTable& table() { return ParameterTable::get(); }

// The routing rules as a reader of the id would apply them: compared from the top, the first
// that matches decides; "nothing" is unrouted (but "masterVolume" is listened to).
Route firstMatchRoute (const juce::String& id)
{
    const std::map<juce::String, Route> exact {
        { "syncToLodestar", Route::syncToLodestar }, { "gracefulStop", Route::gracefulStop },
        { "masterVolume", Route::masterVolume }, { "globalTranspose", Route::globalTranspose },
        { "emitter_rhythmKnob", Route::emitterRhythmKnob }, { "looper_glide", Route::looperGlide },
        { "looper_step", Route::looperStep }, { "looper_stepReturn", Route::looperStepReturn },
        { "looper_stepVelGlide", Route::looperStepVelGlide }, { "looper_masterControl", Route::looperMasterControl },
        { "looper_masterNeutral", Route::looperMasterNeutral }, { "looper_masterSource", Route::looperMasterSource },
        { "looper_masterChannel", Route::looperMasterChannel }, { "looper_bendRange", Route::looperBendRange },
        { "looper_soften", Route::looperSoften }, { "seq_volume", Route::seqVolume },
        { "seq_portamento", Route::seqPortamento }, { "seq_midiOutput", Route::seqMidiOutput },
        { "looper_masterVolume", Route::looperMasterVolume },
    };
    // Kept apart from the exact ids because the keyboard_ prefix ends the search: a keyboard_ id
    // that is not in this map is unrouted and reaches no later rule.
    const std::map<juce::String, Route> keyboard {
        { "keyboard_volume", Route::keyboardVolume }, { "keyboard_glide", Route::keyboardGlide },
        { "keyboard_noteSource", Route::keyboardNoteSource }, { "keyboard_release", Route::keyboardRelease },
        { "keyboard_velSens", Route::keyboardVelSens }, { "keyboard_maxVoices", Route::keyboardMaxVoices },
        { "keyboard_bendRange", Route::keyboardBendRange }, { "keyboard_oneShot", Route::keyboardOneShot },
        { "keyboard_tuneSamples", Route::keyboardTuneSamples }, { "keyboard_correction", Route::keyboardCorrection },
    };
    const juce::StringArray padKeys { "volume", "noteSource", "step", "control", "neutral", "channel" };

    if (const auto it = exact.find (id); it != exact.end())
        return it->second;
    if (id.startsWith ("keyboard_"))
        return keyboard.count (id) != 0 ? keyboard.at (id) : Route::unrouted;
    // Must come before the looper_pad rule below. For looper_pad_3_playing that rule would cut the
    // key down to 3_playing, find it in no list and answer unrouted.
    if (id.startsWith ("looper_pad_") && id.endsWith ("_playing"))
        return Route::padPlaying;
    if (id == "looper_allPlaying")
        return Route::looperAllPlaying;
    if (id == "emitter_autoAssign")
        return Route::emitterAutoAssign;
    // Must come before the emitter_ rule, which would take emitter_3_playing for a row setting
    // because of its digit. emitter_allPlaying does not match here, as the ending is compared with
    // its underscore and case.
    if (id.startsWith ("emitter_") && id.endsWith ("_playing"))
        return Route::rowPlaying;
    if (id == "emitter_allPlaying")
        return Route::emitterAllPlaying;
    if (id.startsWith ("looper_pad"))
    {
        // Cuts twice: looper_pad0_volume gives 0_volume, then volume. The pad number is not
        // checked, which is enough because the ids passed in come from the table.
        const auto key = id.fromFirstOccurrenceOf ("looper_pad", false, false).fromFirstOccurrenceOf ("_", false, false);
        return padKeys.contains (key) ? Route::padSetting : Route::unrouted;
    }
    if (id.startsWith ("emitter_"))
    {
        // The character after the prefix tells a row's parameter from a shared one:
        // emitter_12_volume leaves 12_volume and starts with a digit, emitter_mode does not and is
        // unrouted.
        const auto rest = id.fromFirstOccurrenceOf ("emitter_", false, false);
        return juce::CharacterFunctions::isDigit (rest[0]) ? Route::emitterSetting : Route::unrouted;
    }
    if (id.startsWith ("exit_"))
        return Route::exitSettings;
    if (id == "fade_in")
        return Route::fadeIn;
    if (id == "glide_type")
        return Route::glideType;
    if (id == "sequencer_playing")
        return Route::sequencerPlaying;
    return Route::unrouted;
}

// The order in which the processor registers as listener.
juce::StringArray registrationOrder()
{
    // Counted by groups: 25 single ids here, 12 x 6 = 72 pad settings, 88 x 7 = 616 row settings,
    // 12 + 1 + 88 = 101 playing flags and 13 single ids at the end make 827 of the table's 855
    // entries.
    juce::StringArray ids { "masterVolume", "globalTranspose", "syncToLodestar", "gracefulStop", "emitter_rhythmKnob",
                            "looper_glide", "looper_step", "looper_stepReturn", "looper_stepVelGlide", "looper_masterControl",
                            "looper_masterNeutral", "looper_masterSource", "looper_bendRange", "looper_soften",
                            "looper_masterChannel", "looper_masterVolume", "seq_volume", "seq_portamento", "seq_midiOutput",
                            "exit_stutter", "exit_filter", "exit_doppler", "exit_duration", "fade_in", "glide_type" };
    // The member is the outer loop, so a pad's six settings stay together: looper_pad0_channel is
    // followed by looper_pad1_volume.
    for (int i = 0; i < 12; ++i)
        for (auto* key : { "volume", "noteSource", "step", "control", "neutral", "channel" })
            ids.add ("looper_pad" + juce::String (i) + "_" + key);
    for (int i = 0; i < 88; ++i)
        for (auto* key : { "volume", "humanize", "maxParticles", "mode", "rhythm", "glide", "midiNote" })
            ids.add ("emitter_" + juce::String (i) + "_" + key);
    for (int i = 0; i < 12; ++i)
        ids.add ("looper_pad_" + juce::String (i) + "_playing");
    ids.add ("looper_allPlaying");
    for (int i = 0; i < 88; ++i)
        ids.add ("emitter_" + juce::String (i) + "_playing");
    ids.addArray ({ "emitter_allPlaying", "emitter_autoAssign", "sequencer_playing", "keyboard_volume", "keyboard_glide",
                    "keyboard_noteSource", "keyboard_release", "keyboard_velSens", "keyboard_maxVoices", "keyboard_bendRange",
                    "keyboard_oneShot", "keyboard_correction", "keyboard_tuneSamples" });
    return ids;
}
} // namespace

TEST (ParameterTable, EveryIdFindsItsOwnEntryAndNoOtherTextFindsOne)
{
    ASSERT_EQ (table().size(), 855);
    for (const auto& entry : table().getEntries())
    {
        // Compares addresses, so two entries with the same id would fail: the lookup can return
        // one of them at most.
        EXPECT_EQ (table().find (entry.id), &entry) << entry.id;
        EXPECT_EQ (table().indexOf (entry.id), entry.hostIndex) << entry.id;
        EXPECT_EQ (&table()[entry.hostIndex], &entry);
    }

    // Near misses: a letter short or extra, another case, a number one past the last pad or row, a
    // leading zero, the two pad spellings exchanged, and bare prefixes. A lookup by prefix or by
    // parsed number alone would accept some of them.
    for (auto* id : { "", "masterVolum", "masterVolumeX", "MasterVolume", "emitter_88_volume", "emitter_0_playing_",
                      "looper_pad12_volume", "looper_pad_12_playing", "looper_pad0_playing", "looper_pad_0_volume",
                      "emitter_00_volume", "keyboard_", "exit_anything" })
        EXPECT_EQ (table().find (id), nullptr) << id;
}

TEST (ParameterTable, TypedIdsAreTheIdsTheBuildersSpell)
{
    // Every key of every member, and the indices just outside the members.
    auto check = [] (auto keyType, int numKeys, int members, auto spell)
    {
        using Key = decltype (keyType);
        // keyType is passed for its type alone. Casting the counter reaches each key on condition
        // that the enum's values run from 0 to numKeys - 1 without gaps.
        for (int k = 0; k < numKeys; ++k)
        {
            const auto key = (Key) k;
            for (int member = 0; member < members; ++member)
            {
                const juce::String id = spell (member, key);
                EXPECT_EQ (table().indexOf (key, member), table().indexOf (id)) << id;
                EXPECT_EQ (table().id (key, member), id);
                EXPECT_EQ (table()[table().indexOf (key, member)].member, member) << id;
            }
            EXPECT_EQ (table().indexOf (key, -1), -1);
            EXPECT_EQ (table().indexOf (key, members), -1);
        }
    };

    check (Emitter {}, ParameterTable::numEmitterKeys, ParameterTable::numRows, [] (int row, Emitter key) { return ParameterIds::emitter (row, key); });
    check (Pad {}, ParameterTable::numPadKeys, ParameterTable::numPads, [] (int pad, Pad key) { return ParameterIds::pad (pad, key); });
}

TEST (ParameterTable, EveryRouteIsTheOneTheFirstMatchingRuleGivesItsId)
{
    for (const auto& entry : table().getEntries())
        EXPECT_EQ ((int) entry.route(), (int) firstMatchRoute (entry.id)) << entry.id;
}

TEST (ParameterTable, RoutedIdsComeInTheListenerRegistrationOrder)
{
    EXPECT_EQ (ORVELAudioProcessor::routedParameterIds(), registrationOrder());
}

TEST (ParameterTable, OnlyTheFiveTransportRoutesCountAsTransport)
{
    int transport = 0;
    for (const auto& entry : table().getEntries())
    {
        // The first ending covers the pads, the rows and the sequencer; the second, with its
        // capital P, covers the two shared flags.
        const bool isFlag = entry.id.endsWith ("_playing") || entry.id.endsWith ("allPlaying");
        EXPECT_EQ (ParameterTable::isTransport (entry.route()), isFlag) << entry.id;
        EXPECT_EQ (ORVELAudioProcessor::isTransportParameter (entry.id), isFlag) << entry.id;
        transport += isFlag ? 1 : 0;
    }
    // With 12 pads and 88 rows this is 12 + 1 + 88 + 1 + 1 = 103 flags.
    EXPECT_EQ (transport, ParameterTable::numPads + 1 + ParameterTable::numRows + 1 + 1);
}
