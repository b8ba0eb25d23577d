/*
 * Pins down the parameter list that the processor gives to a host: order, ids, names, types,
 * ranges, defaults and labels. Two hand-written tables hold the expectations. One lists single
 * parameters with absolute values, the other describes repeated groups, whose later members are
 * compared with their first. The fixture builds one processor for the whole suite and looks
 * parameters up by host index or by id. The tests read that shared processor without writing to
 * it, and the one test that sets values builds its own. The last test compares the ids the
 * processor listens to with the ids in the layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <typeinfo>
#include <vector>

#include "processor/ORVELAudioProcessor.h"

namespace
{
// Each value stands for one concrete JUCE parameter class; hasKind does the mapping.
enum class Kind { Float, Int, Bool, Choice };

// One expected host parameter. Int, bool and choice ranges step by 1; choices are compared in full
// when listed, otherwise only their count.
struct Row
{
    // Zero-based position in the processor's parameter list, which is the order the host sees.
    int index;
    const char* id;
    const char* name;
    Kind kind;
    // In the parameter's own units, not normalised to 0..1. A choice runs from 0 to its last
    // index, and a bool from 0 to 1.
    float start, end, defaultValue;
    // 0 means a continuous range without snapping, which is what most float rows expect.
    float interval = 0.0f;
    // 1 is a linear range. Below 1, more of the knob's travel goes to the low end of the range.
    float skew = 1.0f;
    const char* label = "";
    // Left empty, the list itself is not compared and the expected count is taken from end + 1.
    std::vector<juce::String> choices = {};
};

// The defaults describe a plain continuous, linear, unlabelled range, so a row spells out
// interval, skew and label just where the parameter departs from that.
Row floatRow (int index, const char* id, const char* name, float start, float end, float def,
              float interval = 0.0f, float skew = 1.0f, const char* label = "")
{
    return { index, id, name, Kind::Float, start, end, def, interval, skew, label };
}

// The bounds are inclusive. The interval of 1 is given explicitly because Row would otherwise
// expect a continuous range.
Row intRow (int index, const char* id, const char* name, int minimum, int maximum, int def)
{
    return { index, id, name, Kind::Int, (float) minimum, (float) maximum, (float) def, 1.0f };
}

// A bool is checked through the same range fields as the other kinds, as 0..1 in steps of 1 with a
// default of exactly 0 or 1.
Row boolRow (int index, const char* id, const char* name, bool def)
{
    return { index, id, name, Kind::Bool, 0.0f, 1.0f, def ? 1.0f : 0.0f, 1.0f };
}

// The range end is derived from the list, so the two cannot disagree: the four rhythms give 0..3.
// def is an index into choices.
Row choiceRow (int index, const char* id, const char* name, std::vector<juce::String> choices, int def)
{
    // Taken before the list is moved into the row, because the size is no longer dependable after
    // the move.
    const auto last = (float) choices.size() - 1.0f;
    return { index, id, name, Kind::Choice, 0.0f, last, (float) def, 1.0f, 1.0f, "", std::move (choices) };
}

// A choice row whose long list is checked by its own test.
Row choiceCountRow (int index, const char* id, const char* name, int numChoices, int def)
{
    // The count survives as the range end: 129 choices give an end of 128, and the row test adds 1
    // again to get the expected list size. choices stays empty, which switches off the text
    // comparison.
    return { index, id, name, Kind::Choice, 0.0f, (float) numChoices - 1.0f, (float) def, 1.0f };
}

// The order of the entries in these lists matters as well as their text, because a choice
// parameter's value is the index of its entry. Rows that offer the same list share one constant.
const std::vector<juce::String> modes { "Random", "Alphanumeric" };
const std::vector<juce::String> rhythms { "1/8", "1/4", "1/2", "1" };
const std::vector<juce::String> repeats { "One", "All" };
const std::vector<juce::String> noteSources { "Scale", "Chord" };
const std::vector<juce::String> stripControls { "Buttons", "Keyboard", "Bend" };

// Every single row, and the first and last member of every family.
const std::vector<Row> expectedRows {
    floatRow (0, "masterVolume", "Master Volume", 0, 1, 0.8f),
    intRow (1, "globalTranspose", "Global Transpose", -8, 8, 0),
    boolRow (2, "syncToLodestar", "Sync to Lodestar", true),
    boolRow (3, "gracefulStop", "Allow Playing Audio to Finish", true),
    floatRow (4, "emitter_rhythmKnob", "Emitter Rhythm", 0, 1, 0),
    floatRow (5, "emitter_humanize", "Emitter Global Humanize", 0, 100, 0),
    intRow (6, "emitter_maxParticles", "Max Particles (Legacy)", 1, 64, 8),
    choiceRow (7, "emitter_mode", "Emitter Mode (Legacy)", modes, 0),

    floatRow (8, "emitter_0_volume", "Emitter 1 Volume", 0, 1, 0.7f),
    floatRow (9, "emitter_0_humanize", "Emitter 1 Humanize", 0, 100, 0),
    intRow (10, "emitter_0_maxParticles", "Emitter 1 Max Particles", 1, 64, 8),
    choiceRow (11, "emitter_0_mode", "Emitter 1 Mode", modes, 1),
    choiceRow (12, "emitter_0_rhythm", "Emitter 1 Rhythm", rhythms, 0),
    floatRow (13, "emitter_0_glide", "Emitter 1 Glide", 0, 5000, 1000),
    choiceCountRow (14, "emitter_0_midiNote", "Emitter 1 MIDI Note", 129, 0),
    floatRow (15, "emitter_1_volume", "Emitter 2 Volume", 0, 1, 0.7f),
    floatRow (617, "emitter_87_volume", "Emitter 88 Volume", 0, 1, 0.7f),
    choiceCountRow (623, "emitter_87_midiNote", "Emitter 88 MIDI Note", 129, 0),

    floatRow (624, "looper_masterVolume", "Looper Volume", 0, 1, 0.8f),
    floatRow (625, "looper_glide", "Looper Glide", 0, 2000, 50),
    floatRow (626, "looper_pad0_volume", "Pad 1 Volume", 0, 1, 0.7f),
    choiceRow (627, "looper_pad0_repeatMode", "Pad 1 Repeat", repeats, 0),
    choiceRow (628, "looper_pad0_noteSource", "Pad 1 Note Source", noteSources, 1),
    floatRow (629, "looper_pad0_portamento", "Pad 1 Portamento", 0, 2000, 100),
    floatRow (630, "looper_pad1_volume", "Pad 2 Volume", 0, 1, 0.7f),
    floatRow (673, "looper_pad11_portamento", "Pad 12 Portamento", 0, 2000, 100),

    floatRow (674, "seq_volume", "Sequencer Volume", 0, 1, 0.8f),
    floatRow (675, "seq_portamento", "Sequencer Portamento", 0, 2000, 50),
    boolRow (676, "seq_midiOutput", "MIDI Output", false),
    boolRow (677, "exit_stutter", "Exit: Stutter Decay", false),
    boolRow (678, "exit_filter", "Exit: Filter Sweep", false),
    boolRow (679, "exit_doppler", "Exit: Doppler Drop", false),
    floatRow (680, "exit_duration", "Exit Duration", 50, 2000, 500, 1, 0.5f, "ms"),
    floatRow (681, "fade_in", "Sample Fade-In", 0, 200, 5, 1, 1, "ms"),
    choiceRow (682, "glide_type", "Glide Curve Type",
               { "Linear", "Exponential", "Logarithmic", "Stepped (Chromatic)", "Stepped (Scale)", "S-Curve", "Iver Dask" }, 5),

    boolRow (683, "looper_pad_0_playing", "Looper Pad 1 Playing", false),
    boolRow (694, "looper_pad_11_playing", "Looper Pad 12 Playing", false),
    boolRow (695, "looper_allPlaying", "All Loopers Playing", false),
    boolRow (696, "emitter_0_playing", "Emitter 1 Playing", false),
    boolRow (783, "emitter_87_playing", "Emitter 88 Playing", false),
    boolRow (784, "emitter_allPlaying", "All Emitters Playing", false),
    boolRow (785, "emitter_autoAssign", "Emitter Auto Assign MIDI", false),
    boolRow (786, "sequencer_playing", "Sequencer Playing", false),

    intRow (787, "looper_step", "Looper Step", -36, 36, 0),
    choiceRow (788, "midi_keyboardTarget", "MIDI Keyboard Plays", { "Emitters", "Looper Steps", "Keyboard", "Off" }, 0),
    boolRow (789, "looper_stepReturn", "Looper Step Returns on Release", false),
    boolRow (790, "looper_stepVelGlide", "Looper Step Velocity to Glide", false),

    floatRow (791, "keyboard_volume", "Keyboard Volume", 0, 1, 0.8f),
    floatRow (792, "keyboard_glide", "Keyboard Glide", 0, 5000, 500, 0, 1, "ms"),
    choiceRow (793, "keyboard_noteSource", "Keyboard Note Source", noteSources, 0),
    floatRow (794, "keyboard_release", "Keyboard Release", 0, 10000, 1000, 1, 0.3f, "ms"),
    floatRow (795, "keyboard_velSens", "Keyboard Velocity Sensitivity", 0, 1, 0.8f),
    intRow (796, "keyboard_maxVoices", "Keyboard Voices", 1, 64, 32),
    intRow (797, "keyboard_bendRange", "Keyboard Bend Range", 0, 24, 2),
    boolRow (798, "keyboard_oneShot", "Keyboard One-Shot", false),

    intRow (799, "looper_pad0_step", "Looper Pad 1 Step", -36, 36, 0),
    choiceRow (800, "looper_pad0_control", "Looper Pad 1 Control", stripControls, 0),
    intRow (801, "looper_pad0_neutral", "Looper Pad 1 Neutral Note", 0, 127, 60),
    intRow (802, "looper_pad1_step", "Looper Pad 2 Step", -36, 36, 0),
    intRow (832, "looper_pad11_step", "Looper Pad 12 Step", -36, 36, 0),
    choiceRow (833, "looper_pad11_control", "Looper Pad 12 Control", stripControls, 0),
    intRow (834, "looper_pad11_neutral", "Looper Pad 12 Neutral Note", 0, 127, 60),

    choiceRow (835, "looper_masterControl", "Looper Master Control", stripControls, 0),
    intRow (836, "looper_masterNeutral", "Looper Master Neutral Note", 0, 127, 60),
    choiceRow (837, "looper_masterSource", "Looper Master Source", { "Each Pad's Own", "Scale", "Chord" }, 0),
    intRow (838, "looper_bendRange", "Looper Bend Range (steps)", 1, 12, 2),
    choiceCountRow (839, "looper_pad0_channel", "Looper Pad 1 MIDI Channel", 17, 0),
    choiceCountRow (850, "looper_pad11_channel", "Looper Pad 12 MIDI Channel", 17, 0),
    choiceCountRow (851, "looper_masterChannel", "Looper Master MIDI Channel", 17, 0),
    choiceRow (852, "keyboard_correction", "Keyboard Correction",
               { "Corrective", "Filter", "Stack (Chrom)", "Stack (White)", "Off" }, 0),
    boolRow (853, "keyboard_tuneSamples", "Keyboard Tune Samples", true),
    floatRow (854, "looper_soften", "Looper Soften Extremes", 0, 1, 1),
};

// A repeated group of rows: count members of consecutive parameters, member m at
// first + m * keys.size() + key, with id prefix + m + "_" + key and name namePrefix + (m + 1) + " " + text.
struct Family
{
    // Host index of member 0's first key; the other positions are computed from it.
    int first;
    // Members are numbered 0 to count - 1 in ids and 1 to count in names.
    int count;
    // Ends right before the member number, so "looper_pad" and "looper_pad_" lead to different
    // ids: looper_pad0_volume, but looper_pad_0_playing.
    const char* idPrefix;
    const char* namePrefix;
    // Pairs of id ending and display text, in host order. The number of pairs is also the distance
    // between the same parameter of two neighbouring members.
    std::vector<std::pair<const char*, const char*>> keys;
};

const std::vector<Family> families {
    { 8, 88, "emitter_", "Emitter ", { { "volume", "Volume" }, { "humanize", "Humanize" }, { "maxParticles", "Max Particles" },
                                       { "mode", "Mode" }, { "rhythm", "Rhythm" }, { "glide", "Glide" }, { "midiNote", "MIDI Note" } } },
    { 626, 12, "looper_pad", "Pad ", { { "volume", "Volume" }, { "repeatMode", "Repeat" }, { "noteSource", "Note Source" },
                                       { "portamento", "Portamento" } } },
    { 683, 12, "looper_pad_", "Looper Pad ", { { "playing", "Playing" } } },
    { 696, 88, "emitter_", "Emitter ", { { "playing", "Playing" } } },
    { 799, 12, "looper_pad", "Looper Pad ", { { "step", "Step" }, { "control", "Control" }, { "neutral", "Neutral Note" } } },
    { 839, 12, "looper_pad", "Looper Pad ", { { "channel", "MIDI Channel" } } },
};

// Shares one processor between the tests, since building all parameters for each test would be
// needless work. The tests must leave it unchanged: the row test expects the current values to be
// still at their defaults, whatever ran before it.
class ParameterLayout : public ::testing::Test
{
protected:
    // GoogleTest calls this once before the first test of the suite and TearDownTestSuite once
    // after the last, so the processor is destroyed there and not during static destruction.
    static void SetUpTestSuite() { processor = std::make_unique<ORVELAudioProcessor>(); }
    static void TearDownTestSuite() { processor.reset(); }

    static const juce::Array<juce::AudioProcessorParameter*>& params() { return processor->getParameters(); }

    // Finds a parameter by host position. The cast is needed because the processor's list holds
    // the base type, which has no id, range or unit conversion.
    static juce::RangedAudioParameter& at (int index)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params()[index]);
        EXPECT_NE (ranged, nullptr) << "index " << index;
        return *ranged;
    }

    // Finds a parameter through the value tree state's id lookup instead of the host list, so
    // comparing its result with at() shows that both lead to the same object.
    static juce::RangedAudioParameter& byId (const juce::String& id)
    {
        auto* param = processor->apvts.getParameter (id);
        EXPECT_NE (param, nullptr) << id;
        return *param;
    }

    // Collects the ids in host order. The cast to a reference throws if an entry is not a ranged
    // parameter, so such an entry cannot be passed over.
    static juce::StringArray layoutIds()
    {
        juce::StringArray ids;
        for (auto* param : params())
            ids.add (dynamic_cast<juce::RangedAudioParameter&> (*param).getParameterID());
        return ids;
    }

    static inline std::unique_ptr<ORVELAudioProcessor> processor;
};

// Tests the dynamic type, because ranges alone do not tell the kinds apart: a bool and a choice of
// two entries both run from 0 to 1 in steps of 1.
bool hasKind (const juce::RangedAudioParameter& param, Kind kind)
{
    switch (kind)
    {
        case Kind::Float:  return dynamic_cast<const juce::AudioParameterFloat*> (&param) != nullptr;
        case Kind::Int:    return dynamic_cast<const juce::AudioParameterInt*> (&param) != nullptr;
        case Kind::Bool:   return dynamic_cast<const juce::AudioParameterBool*> (&param) != nullptr;
        case Kind::Choice: return dynamic_cast<const juce::AudioParameterChoice*> (&param) != nullptr;
    }
    // Reached only with a value outside the enum, since each enumerator returns above.
    return false;
}

// getDefaultValue is normalised, so it is mapped back to real units before it is compared with a
// row. For -8..8 with a default of 0, the normalised 0.5 comes back as 0.
float rawDefault (const juce::RangedAudioParameter& param)
{
    return param.convertFrom0to1 (param.getDefaultValue());
}
} // namespace

TEST_F (ParameterLayout, Has855ParametersWithUniqueIdsAndVersionHint1InHostOrder)
{
    // A fatal check, so that a layout of another size stops here and does not set off a long list
    // of follow-up failures.
    ASSERT_EQ (params().size(), 855);

    std::set<juce::String> seen;
    for (int index = 0; index < params().size(); ++index)
    {
        auto& param = at (index);
        // The index that the parameter itself reports must match its place in the list.
        EXPECT_EQ (param.getParameterIndex(), index);
        EXPECT_EQ (param.getVersionHint(), 1) << param.paramID;
        // insert reports false in second when the id was already in the set, which exposes a
        // duplicate.
        EXPECT_TRUE (seen.insert (param.paramID).second) << "duplicate " << param.paramID;
        // Compares addresses, not contents: the id lookup has to return this very object.
        EXPECT_EQ (&byId (param.paramID), &param) << param.paramID;
    }
}

TEST_F (ParameterLayout, RepresentativeRowsMatchTheirIdNameTypeRangeDefaultAndLabel)
{
    // The rows index up to 854, so the test must not go on with a shorter list.
    ASSERT_EQ (params().size(), 855);

    for (const auto& row : expectedRows)
    {
        // Adds the row's index and id to each failure message in this pass, as the checks below do
        // not name the row.
        SCOPED_TRACE (juce::String (row.index) + " " + row.id);
        auto& param = at (row.index);
        const auto& range = param.getNormalisableRange();

        EXPECT_EQ (param.paramID, juce::String (row.id));
        // The argument is a maximum length; 1024 is far above any expected name, so nothing is cut
        // off.
        EXPECT_EQ (param.getName (1024), juce::String (row.name));
        EXPECT_TRUE (hasKind (param, row.kind));
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        // A tolerance is needed because the default has been normalised and converted back,
        // through a power curve where the range is skewed.
        EXPECT_NEAR (rawDefault (param), row.defaultValue, 1.0e-3f);
        // The current value, in contrast to the declared default above: a new processor has to
        // start out at its defaults.
        EXPECT_NEAR (param.convertFrom0to1 (param.getValue()), row.defaultValue, 1.0e-3f);
        EXPECT_EQ (param.getLabel(), juce::String (row.label));

        // The cast gives null for the other kinds, which skips the list checks for them.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
        {
            // The end is the last index, so the size is one more: an end of 128 means 129 entries.
            EXPECT_EQ (choice->choices.size(), (int) row.end + 1);
            EXPECT_EQ (choice->getIndex(), (int) row.defaultValue);
            if (! row.choices.empty())
            {
                EXPECT_EQ (choice->choices, juce::StringArray (row.choices.data(), (int) row.choices.size()));
            }
        }
    }
}

// Checks the ids and names of every member against the pattern, and the settings against member 0.
// The absolute settings of each member 0 are pinned in expectedRows, so the two tests together fix
// those of the whole family.
TEST_F (ParameterLayout, FamilyMembersFollowEachOtherWithTheIdsNamesAndSettingsOfTheFirst)
{
    ASSERT_EQ (params().size(), 855);

    for (const auto& family : families)
    {
        const int width = (int) family.keys.size();
        for (int member = 0; member < family.count; ++member)
        {
            for (int key = 0; key < width; ++key)
            {
                // Members lie one after the other, each with all its keys. Emitter member 3, key 2
                // is 8 + 3 * 7 + 2 = 31, which must be emitter_3_maxParticles, named "Emitter 4
                // Max Particles".
                const int index = family.first + member * width + key;
                const auto& [idKey, nameText] = family.keys[(size_t) key];
                auto& param = at (index);
                // The same key of member 0, the reference for all members. For member 0 itself the
                // setting comparisons hold trivially, but its id and name are still checked.
                auto& first = at (family.first + key);
                SCOPED_TRACE (juce::String (index) + " " + param.paramID);

                EXPECT_EQ (param.paramID, family.idPrefix + juce::String (member) + "_" + idKey);
                EXPECT_EQ (param.getName (1024), family.namePrefix + juce::String (member + 1) + " " + nameText);
                // Both operands are references to polymorphic objects, so typeid yields the
                // concrete parameter classes and not the shared base.
                EXPECT_EQ (typeid (param), typeid (first));
                // Exact comparison is intended here and below: members with the same settings hold
                // the same floats, with no conversion in between.
                EXPECT_EQ (param.getNormalisableRange().start, first.getNormalisableRange().start);
                EXPECT_EQ (param.getNormalisableRange().end, first.getNormalisableRange().end);
                EXPECT_EQ (param.getNormalisableRange().interval, first.getNormalisableRange().interval);
                EXPECT_EQ (param.getNormalisableRange().skew, first.getNormalisableRange().skew);
                EXPECT_EQ (param.getDefaultValue(), first.getDefaultValue());
                EXPECT_EQ (param.getLabel(), first.getLabel());
                if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
                {
                    // The types were compared with a non-fatal check, so this cast throws if first
                    // is not a choice as well.
                    EXPECT_EQ (choice->choices, dynamic_cast<juce::AudioParameterChoice&> (first).choices);
                }
            }
        }
    }
}

// The pads use two id forms, looper_pad0_volume and looper_pad_0_playing. Mixing them up would
// make a lookup miss, so the prefix with the underscore must match the twelve flags at 683 to 694
// and nothing else.
TEST_F (ParameterLayout, OnlyPadTransportFlagsHaveAnUnderscoreAfterLooperPad)
{
    ASSERT_EQ (params().size(), 855);
    EXPECT_EQ (at (683).paramID, "looper_pad_0_playing");

    std::vector<int> indices;
    for (int index = 0; index < params().size(); ++index)
        if (at (index).paramID.startsWith ("looper_pad_"))
            indices.push_back (index);

    // Must be fatal, because the loop below reads twelve elements.
    ASSERT_EQ (indices.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (indices[(size_t) i], 683 + i);
}

// Choice 0 is "Off", so choice n stands for MIDI note n - 1. The octave is note / 12 - 2: choice
// 61 is note 60, and 60 / 12 - 2 gives C3. The cases cover both ends of the list, steps between
// octaves and some sharps.
TEST_F (ParameterLayout, MidiNoteChoicesReadOffThenNumberNoteAndOctave)
{
    struct Case { int index; const char* text; };
    const Case cases[] { { 0, "Off" },       { 1, "0 (C-2)" },  { 2, "1 (C#-2)" }, { 12, "11 (B-2)" },
                         { 13, "12 (C-1)" }, { 14, "13 (C#-1)" }, { 25, "24 (C0)" }, { 61, "60 (C3)" },
                         { 70, "69 (A3)" },  { 128, "127 (G8)" } };

    int found = 0;
    for (auto* param : params())
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param);
        // Selects by id ending, so the test does not depend on where the parameters lie in the
        // list.
        if (choice == nullptr || ! choice->paramID.endsWith ("_midiNote"))
            continue;

        ++found;
        SCOPED_TRACE (choice->paramID);
        ASSERT_EQ (choice->choices.size(), 129);
        for (const auto& c : cases)
            EXPECT_EQ (choice->choices[c.index], juce::String (c.text)) << "choice " << c.index;
    }
    // Without this count the test would also pass if no parameter matched the ending.
    EXPECT_EQ (found, 88);
}

TEST_F (ParameterLayout, PadChannelAndStripControlParametersOfferTheirLists)
{
    // "Any" takes index 0, so a channel's index equals its number. With 1 to 16 that makes the 17
    // entries which the count rows expect.
    juce::StringArray channels { "Any" };
    for (int channel = 1; channel <= 16; ++channel)
        channels.add (juce::String (channel));

    const juce::StringArray controls { "Buttons", "Keyboard", "Bend" };

    for (int pad = 0; pad < 12; ++pad)
    {
        // No underscore before the pad number here, unlike the ids of the playing flags.
        const auto prefix = "looper_pad" + juce::String (pad) + "_";
        EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (byId (prefix + "channel")).choices, channels);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (byId (prefix + "control")).choices, controls);
    }
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (byId ("looper_masterChannel")).choices, channels);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (byId ("looper_masterControl")).choices, controls);
}

// Works in both directions: the four ids must have the label, and all other parameters must have
// an empty one, including times such as looper_glide.
TEST_F (ParameterLayout, OnlyTheFourTimesCarryTheMillisecondLabel)
{
    const std::set<juce::String> labelled { "exit_duration", "fade_in", "keyboard_glide", "keyboard_release" };

    for (auto* param : params())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*param);
        EXPECT_EQ (ranged.getLabel(), labelled.count (ranged.paramID) != 0 ? "ms" : "") << ranged.paramID;
    }
}

TEST_F (ParameterLayout, TransportRowsDefaultToOff)
{
    int found = 0;
    for (auto* param : params())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*param);
        // Two endings are needed because the comparison is case-sensitive: "_playing" does not
        // match looper_allPlaying or emitter_allPlaying.
        if (! (ranged.paramID.endsWith ("_playing") || ranged.paramID.endsWith ("allPlaying")))
            continue;

        ++found;
        auto* flag = dynamic_cast<juce::AudioParameterBool*> (param);
        ASSERT_NE (flag, nullptr) << ranged.paramID;
        EXPECT_FALSE (flag->get()) << ranged.paramID;
        EXPECT_EQ (ranged.getDefaultValue(), 0.0f) << ranged.paramID;
    }
    // Pads, all loopers, emitters, all emitters and the sequencer: 103 flags.
    EXPECT_EQ (found, 12 + 1 + 88 + 1 + 1);
}

// With a skew, the position is raised to 1 / skew before it is scaled. exit_duration has skew 0.5,
// so 0.5 becomes 0.25 and gives 50 + 1950 * 0.25 = 537.5, stored as 538 because of the interval of
// 1. keyboard_release gives about 992.1, stored as 992.
TEST_F (ParameterLayout, SkewedRangesMapNormalisedValuesAlongTheirCurve)
{
    struct Case { const char* id; float normalised; float unsnapped; float stored; };
    const Case cases[] {
        { "exit_duration", 0.5f, 50.0f + 1950.0f * 0.25f, 538.0f },   // not the linear 1025
        { "exit_duration", 0.0f, 50.0f, 50.0f },
        { "exit_duration", 1.0f, 2000.0f, 2000.0f },
        { "keyboard_release", 0.5f, 10000.0f * std::pow (0.5f, 1.0f / 0.3f), 992.0f },
        { "fade_in", 0.5f, 100.0f, 100.0f },
        { "masterVolume", 0.25f, 0.25f, 0.25f },
        { "emitter_0_glide", 0.5f, 2500.0f, 2500.0f },
    };

    // Values are written below, so this test uses its own processor and leaves the shared one at
    // its defaults.
    ORVELAudioProcessor local;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised));
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (local.apvts.getParameter (c.id));
        ASSERT_NE (param, nullptr);

        // The range's own conversion applies the curve without snapping, which is why unsnapped
        // and stored are separate expectations.
        EXPECT_NEAR (param->getNormalisableRange().convertFrom0to1 (c.normalised), c.unsnapped, 1.0e-2f);
        param->setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (param->get(), c.stored, 1.0e-4f);
        // The value tree state keeps a separate atomic copy in real units, which must follow the
        // parameter.
        EXPECT_NEAR (local.apvts.getRawParameterValue (c.id)->load(), c.stored, 1.0e-4f);
    }
}

TEST_F (ParameterLayout, ListenersCoverEveryParameterButTheTwentyEightUnrouted)
{
    const auto& routed = ORVELAudioProcessor::routedParameterIds();
    const auto ids = layoutIds();

    // 855 parameters less the 28 unrouted ones.
    EXPECT_EQ (routed.size(), 827);
    const std::set<juce::String> routedSet (routed.begin(), routed.end());
    // Putting the ids in a set drops repeats, so a smaller set means that some id occurs twice.
    EXPECT_EQ (routedSet.size(), (size_t) routed.size()) << "an id is registered twice";

    for (auto& id : routed)
        EXPECT_TRUE (ids.contains (id)) << id << " is not in the layout";

    // Four single ids plus two for each of the twelve pads make 28.
    std::set<juce::String> expectedUnrouted { "emitter_humanize", "emitter_maxParticles", "emitter_mode", "midi_keyboardTarget" };
    for (int pad = 0; pad < 12; ++pad)
    {
        expectedUnrouted.insert ("looper_pad" + juce::String (pad) + "_repeatMode");
        expectedUnrouted.insert ("looper_pad" + juce::String (pad) + "_portamento");
    }
    ASSERT_EQ (expectedUnrouted.size(), 28u);

    std::set<juce::String> unrouted;
    for (auto& id : ids)
        if (routedSet.count (id) == 0)
            unrouted.insert (id);

    // Comparing whole sets catches both a parameter that lost its listener and one that gained one
    // without being expected to.
    EXPECT_EQ (unrouted, expectedUnrouted);
}
