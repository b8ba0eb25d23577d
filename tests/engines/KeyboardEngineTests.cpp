/*
 * Plays short MIDI sequences through a KeyboardEngine and checks the audio that comes out, mostly
 * frame by frame, against values worked out by hand. Constant samples turn the output into a gain
 * or tell which zone sounded, while ramp samples turn its slope into a transposition. A test
 * typically builds a key map from zone specs, hands it to the engine in a rig, renders blocks with
 * timed events and then reads the samples or the display state of the voice slots. Voices, pedal,
 * bend and settings carry over from block to block, so the order of renders matters and cases in a
 * loop start from a reset or a new rig. The last two tests watch the audio path itself: that
 * blocks allocate nothing, and which thread frees a replaced map.
 */
#include "AllocationCounter.h"
#include "VoiceTestSupport.h"
#include "engines/KeyboardEngine.h"
#include "library/HarmonyFitting.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

using namespace voicetest;

namespace
{
// At this rate 1 ms is 48 frames, so a 256-frame block lasts about 5.3 ms and a 5 ms fade takes
// 240 frames.
constexpr double rate = 48000.0;
// Length of the ramp samples and also the factor that turns their slope back into a playback rate
// in semitonesOfRamp, so both uses have to share this constant.
constexpr int rampFrames = 96000;
const HarmonyPitches cMajor { 0, 2, 4, 5, 7, 9, 11 };

// Filled by position in the tests, so the order of the fields matters: { sample, 60.0, {}, 0, 127,
// 0, 63, 0 } is root 60, no pitch classes, all keys, velocities 0 to 63, layer 0. The sample must
// be set, as makeMap reads its name.
struct ZoneSpec
{
    const LibrarySample* sample = nullptr;
    double root = 60.0;
    std::vector<int> pitchClasses {};
    int loKey = 0, hiKey = 127;
    int loVel = 0, hiVel = 127;
    int layer = 0;
};

// Zones keep the order of the specs, and that index is what the tests compare with
// getLastPlayedZone. Mode 1 looks zones up by the corrected key, mode 2 by the key that was
// struck.
std::shared_ptr<const KeyMapping::KeyMap> makeMap (const std::vector<ZoneSpec>& specs, int mode = 1)
{
    auto map = std::make_shared<KeyMapping::KeyMap>();
    map->mode = mode;
    for (const auto& spec : specs)
    {
        KeyMapping::Zone zone;
        zone.name = spec.sample->name.toStdString();
        zone.sample = spec.sample;
        zone.root = spec.root;
        // The key is the root rounded and kept within MIDI's range, while the root itself keeps
        // its fraction: 60.4 gives key 60.
        zone.rootKey = juce::jlimit (0, 127, juce::roundToInt (spec.root));
        zone.pitchClasses = spec.pitchClasses;
        zone.loKey = spec.loKey;
        zone.hiKey = spec.hiKey;
        zone.loVel = spec.loVel;
        zone.hiVel = spec.hiVel;
        zone.layerIndex = spec.layer;
        map->zones.push_back (zone);
    }
    // Comes after the loop so that it sees every zone.
    map->rebuildKeyZones();
    return map;
}

// Timed MIDI events of one block.
struct Event
{
    // Frame within the block. It may lie past the block's end, which one test uses on purpose.
    int position;
    juce::MidiMessage message;
};

juce::MidiBuffer midiOf (const std::vector<Event>& events)
{
    // Events at the same position stay in the order they were added, so { 0, cc (64, 127) }, { 0,
    // on (60) } presses the pedal before the key.
    juce::MidiBuffer midi;
    for (const auto& e : events)
        midi.addEvent (e.message, e.position);
    return midi;
}

// The default velocity 127 gives gain 1 at any sensitivity. Velocity 0 would count as a note-off
// in MIDI.
juce::MidiMessage on (int note, int velocity = 127) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
juce::MidiMessage off (int note)                    { return juce::MidiMessage::noteOff (1, note); }
juce::MidiMessage cc (int number, int value)        { return juce::MidiMessage::controllerEvent (1, number, value); }
// Takes the raw 14-bit wheel value: 0 to 16383, with 8192 at rest.
juce::MidiMessage bend (int value)                  { return juce::MidiMessage::pitchWheel (1, value); }

// A Keyboard engine on real samples at 48 kHz: no fade-in, no glide, instant release, no velocity
// sensitivity and full volume unless a test says otherwise.
struct KeyboardRig
{
    KeyboardRig()
    {
        engine.prepare (rate, 256);
        engine.setFadeInTime (0.0f);
        engine.setGlideMs (0.0f);
        engine.setReleaseMs (0.0f);
        engine.setVelocitySensitivity (0.0f);
        engine.setVolume (1.0f);
    }

    // Renders one block and returns channel 0.
    std::vector<float> render (int frames, const std::vector<Event>& events = {}, bool isTarget = true)
    {
        juce::AudioBuffer<float> buffer (2, frames);
        // A new AudioBuffer holds undefined data, so without this the checks for exact silence
        // would mean nothing.
        buffer.clear();
        engine.processBlock (buffer, midiOf (events), isTarget);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + frames };
    }

    // Counts each slot that is not idle, so sustained, releasing and exiting notes count as well
    // as held ones.
    int soundingSlots() const
    {
        int count = 0;
        for (int i = 0; i < KeyboardEngine::numVoices; ++i)
            count += engine.getDisplayState (i) != KeyboardSlot::idle ? 1 : 0;
        return count;
    }

    bool isKeyShown (int key) const
    {
        for (int i = 0; i < KeyboardEngine::numVoices; ++i)
            if (engine.getDisplayState (i) != KeyboardSlot::idle && engine.getDisplayKey (i) == key)
                return true;
        return false;
    }

    // The first slot found wins if a key sounds in two of them. Idle means that no slot plays the
    // key.
    int slotStateOfKey (int key) const
    {
        for (int i = 0; i < KeyboardEngine::numVoices; ++i)
            if (engine.getDisplayState (i) != KeyboardSlot::idle && engine.getDisplayKey (i) == key)
                return engine.getDisplayState (i);
        return KeyboardSlot::idle;
    }

    // Declared before the engine and so destroyed after it: the zones of the engine's map point at
    // samples in here without owning them.
    TestSamples samples;
    KeyboardEngine engine;
};

// The transposition a ramp sample plays at, read from the slope of the rendered ramp (gain 1)
// over `span` frames from `frame`.
double semitonesOfRamp (const std::vector<float>& out, int frame, int span = 1)
{
    // At the root pitch the ramp rises by 1/96000 per frame, which gives a step of 1 and 0
    // semitones; an octave up gives 2 and 12. Both frames must lie in the block, in one unbroken
    // rise of the ramp and at gain 1, since a level change would read as a pitch change.
    const double step = ((double) out[(size_t) (frame + span)] - (double) out[(size_t) frame]) * rampFrames / span;
    return 12.0 * std::log2 (step);
}

float peak (const std::vector<float>& out)
{
    // Looks at the absolute value, so a result of exactly 0 means silence and not just that
    // nothing went positive.
    float m = 0.0f;
    for (auto v : out)
        m = std::max (m, std::abs (v));
    return m;
}
} // namespace

//==================================================================================================
TEST (KeyboardEngine, VelocityGainFollowsTheSensitivity)
{
    struct Row { float sensitivity; int velocity; float gain; };
    // The expected gain is s * (v / 127)^2 + (1 - s): the sensitivity s sets how much of the level
    // follows the squared velocity. For s = 0.8 and v = 64 that is 0.8 * 0.25395 + 0.2 = 0.40316.
    const Row rows[] = {
        { 0.8f, 64,  0.8f * (64.0f / 127.0f) * (64.0f / 127.0f) + 0.2f }, // 0.403
        { 0.8f, 127, 1.0f },
        { 0.8f, 1,   0.8f / (127.0f * 127.0f) + 0.2f },
        { 0.0f, 64,  1.0f },
        { 0.0f, 1,   1.0f },
        { 1.0f, 64,  (64.0f / 127.0f) * (64.0f / 127.0f) },
    };

    KeyboardRig rig;
    // A constant sample of level 1 makes each output value the gain itself.
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("one", rate, 4800) } }));

    for (const auto& row : rows)
    {
        // No row sends a note-off, so the note of the row before has to be cleared here.
        rig.engine.reset();
        rig.engine.setVelocitySensitivity (row.sensitivity);
        const auto out = rig.render (64, { { 0, on (60, row.velocity) } });
        EXPECT_NEAR (out[10], row.gain, 1.0e-5f) << row.sensitivity << " / " << row.velocity;
    }
    // The table works its values out from the formula; this ties the formula to a plain number.
    EXPECT_NEAR (rows[0].gain, 0.403f, 1.0e-3f);
}

// The voice has to remember its velocity: after the volume goes to 0.5 the gain is 0.5 * 0.403,
// and once the sensitivity is 0 it is 0.5 for the same held note. Both changes must have arrived
// by frame 10 of the next block.
TEST (KeyboardEngine, VolumeAndSensitivityChangesRetargetHeldNotes)
{
    KeyboardRig rig;
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("one", rate, 48000) } }));
    rig.engine.setVelocitySensitivity (0.8f);
    rig.render (64, { { 0, on (60, 64) } });

    rig.engine.setVolume (0.5f);
    EXPECT_NEAR (rig.render (64)[10], 0.5f * 0.40317f, 1.0e-4f);

    rig.engine.setVelocitySensitivity (0.0f);
    EXPECT_NEAR (rig.render (64)[10], 0.5f, 1.0e-5f);
}

TEST (KeyboardEngine, RoundRobinZonesPlayInTurn)
{
    KeyboardRig rig;
    // The three zones cover the same keys and velocities, so only their turn decides, and each
    // level names its zone. A second note that reads 0.2 and not 0.3 also shows that striking the
    // key again ended the voice before it.
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("rr1", rate, 4800, 0.1f) },
                                     { rig.samples.dc ("rr2", rate, 4800, 0.2f) },
                                     { rig.samples.dc ("rr3", rate, 4800, 0.3f) } }));

    for (const float expected : { 0.1f, 0.2f, 0.3f, 0.1f })
    {
        const auto out = rig.render (64, { { 0, on (60) } });
        EXPECT_NEAR (out[10], expected, 1.0e-6f);
    }
}

TEST (KeyboardEngine, RoundRobinKeepsCyclingPastTwoHundredFiftySixNotes)
{
    KeyboardRig rig;
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("rr1", rate, 480) },
                                     { rig.samples.dc ("rr2", rate, 480) },
                                     { rig.samples.dc ("rr3", rate, 480) } }));

    for (int i = 0; i < 300; ++i)
    {
        rig.render (8, { { 0, on (60) } });
        // Note 256 is the telling one: 256 % 3 is 1, whereas a counter that wrapped at 256 would
        // start again at zone 0.
        ASSERT_EQ (rig.engine.getLastPlayedZone(), i % 3) << "note " << i;
    }
    EXPECT_EQ (rig.engine.getLastPlayedCount(), 300);
}

TEST (KeyboardEngine, VelocityLayersPickTheirZone)
{
    KeyboardRig rig;
    // The two layers meet between 63 and 64 and both limits are inclusive, which is why the rows
    // below test exactly those velocities.
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("soft", rate, 4800, 0.25f), 60.0, {}, 0, 127, 0, 63, 0 },
                                     { rig.samples.dc ("loud", rate, 4800, 1.0f), 60.0, {}, 0, 127, 64, 127, 1 } }));

    struct Row { int velocity; float level; int zone; };
    for (const auto& row : { Row { 40, 0.25f, 0 }, Row { 63, 0.25f, 0 }, Row { 64, 1.0f, 1 }, Row { 120, 1.0f, 1 } })
    {
        rig.engine.reset();
        EXPECT_NEAR (rig.render (64, { { 0, on (60, row.velocity) } })[10], row.level, 1.0e-6f) << row.velocity;
        EXPECT_EQ (rig.engine.getLastPlayedZone(), row.zone);
        EXPECT_EQ (rig.engine.getLastPlayedVelocity(), row.velocity);
    }

    // No zone for the velocity: nothing plays and nothing is counted.
    rig.engine.setKeyMap (makeMap ({ { rig.samples.getLibrary().lockedFindSample ("soft"), 60.0, {}, 0, 127, 0, 63, 0 } }));
    rig.engine.reset();
    // Compared with the count before the note rather than with a number, as the rows above have
    // already played notes.
    const int played = rig.engine.getLastPlayedCount();
    EXPECT_EQ (peak (rig.render (64, { { 0, on (60, 100) } })), 0.0f);
    EXPECT_EQ (rig.engine.getLastPlayedCount(), played);
}

TEST (KeyboardEngine, EachCorrectionModeAgainstCMajor)
{
    struct Row { int mode; int note; std::optional<double> pitch; };
    // Corrective moves a note outside the scale to a neighbour, and 61, midway between 60 and 62,
    // goes down. Filter drops such notes. Stack chromatic counts keys from 60 as scale steps: 61
    // is one step up, the second degree at 62; 66 is six steps up, the seventh at 71; 59 is one
    // step down, still 59. Stack white maps the white keys only, so 61 is silent.
    const Row rows[] = {
        { correctionCorrective, 61, 60.0 }, { correctionCorrective, 66, 65.0 }, { correctionCorrective, 70, 69.0 },
        { correctionCorrective, 62, 62.0 },
        { correctionFilter, 61, std::nullopt }, { correctionFilter, 62, 62.0 },
        { correctionStackChromatic, 61, 62.0 }, { correctionStackChromatic, 66, 71.0 }, { correctionStackChromatic, 59, 59.0 },
        { correctionStackWhite, 61, std::nullopt }, { correctionStackWhite, 65, 65.0 },
        { correctionOff, 61, 61.0 }, { correctionOff, 66, 66.0 },
    };

    KeyboardRig rig;
    rig.engine.setKeyMap (makeMap ({ { rig.samples.ramp ("ramp", rate, rampFrames, { 0 }), 60.0, { 0 } } }));
    rig.engine.setScale (cMajor);

    for (const auto& row : rows)
    {
        rig.engine.reset();
        rig.engine.setCorrection (row.mode);
        const auto out = rig.render (256, { { 0, on (row.note) } });

        // The expected values are MIDI notes, but the ramp shows a transposition, so its root of
        // 60 is taken off.
        if (row.pitch)
            EXPECT_NEAR (semitonesOfRamp (out, 100), *row.pitch - 60.0, 1.0e-3) << "mode " << row.mode << " note " << row.note;
        else
            EXPECT_EQ (peak (out), 0.0f) << "mode " << row.mode << " note " << row.note;
    }
}

TEST (KeyboardEngine, ChromaticMapsLookUpThePlayedKey)
{
    KeyboardRig rig;
    const auto* c = rig.samples.dc ("c", rate, 4800, 0.25f, { 0 });
    const auto* cSharp = rig.samples.dc ("csharp", rate, 4800, 0.5f, { 1 });
    // Each zone covers a single key, so the level tells which key was looked up: 0.5 for 61, 0.25
    // for 60.
    const std::vector<ZoneSpec> zones { { c, 60.0, { 0 }, 60, 60 }, { cSharp, 61.0, { 1 }, 61, 61 } };
    rig.engine.setScale (cMajor);

    // Corrected to 60 either way, but a chromatic map plays the sample on the key that was struck.
    for (const auto& [mode, level] : { std::pair { 2, 0.5f }, std::pair { 1, 0.25f } })
    {
        rig.engine.reset();
        rig.engine.setKeyMap (makeMap (zones, mode));
        EXPECT_NEAR (rig.render (64, { { 0, on (61) } })[10], level, 1.0e-6f) << "mode " << mode;
    }
}

TEST (KeyboardEngine, PitchBendUsesItsRangeAndIsSmoothed)
{
    KeyboardRig rig;
    rig.engine.setKeyMap (makeMap ({ { rig.samples.ramp ("ramp", rate, rampFrames) } }));
    rig.render (256, { { 0, on (60) } });

    const auto first = rig.render (256, { { 0, bend (16383) } });
    // The top of the wheel is 8191 steps above the centre out of 8192, so the default range of 2
    // semitones is reached only to 1.9998.
    const double full = 2.0 * 8191.0 / 8192.0;
    EXPECT_GT (semitonesOfRamp (first, 0), 0.0);
    EXPECT_LT (semitonesOfRamp (first, 0), 0.1 * full);          // smoothed, not a jump

    std::vector<float> settled;
    for (int i = 0; i < 10; ++i)                                  // about 53 ms: ten time constants
        settled = rig.render (256);
    // Measured over 50 frames because the ramp has risen past 0.03 here: float steps there are
    // about 3.7e-9, and against a rise of 1.2e-5 per frame that alone could shift the reading by
    // 0.005 semitones, more than the tolerance.
    EXPECT_NEAR (semitonesOfRamp (settled, 200, 50), full, 1.0e-3);
    EXPECT_NEAR (rig.engine.getDisplayPitch (0), 60.0 + full, 1.0e-3);

    // A new range re-scales the bend that is held.
    rig.engine.setBendRange (12);
    for (int i = 0; i < 10; ++i)
        settled = rig.render (256);
    // The wheel has not moved since; only the range went from 2 to 12. What is left of that change
    // after ten time constants is about 0.0005 semitones, within the tolerance.
    EXPECT_NEAR (semitonesOfRamp (settled, 200, 50), 12.0 * 8191.0 / 8192.0, 1.0e-3);

    // A note started under a bend starts bent.
    rig.engine.reset();
    const auto bent = rig.render (256, { { 0, on (64) } });
    // The reset ended the first note but kept the wheel and its range. Key 64 adds its own 4
    // semitones, and the full bend is there by frame 10, without the smoothing a moving wheel
    // gets.
    EXPECT_NEAR (semitonesOfRamp (bent, 10), 4.0 + 12.0 * 8191.0 / 8192.0, 1.0e-3);
}

TEST (KeyboardEngine, EventsAreRenderedAtTheirFrame)
{
    KeyboardRig rig;
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("one", rate, 4800) } }));

    // The note covers frames 100 to 199 exactly: an event takes effect on its own frame, and with
    // no release the note-off frame is already silent.
    const auto out = rig.render (256, { { 100, on (60) }, { 200, off (60) } });
    EXPECT_EQ (out[99], 0.0f);
    EXPECT_NEAR (out[100], 1.0f, 1.0e-6f);
    EXPECT_NEAR (out[199], 1.0f, 1.0e-6f);
    EXPECT_EQ (out[200], 0.0f);

    // Events beyond the block are handled at its end.
    const auto late = rig.render (64, { { 500, on (60) } });
    // The note is neither dropped nor kept waiting for frame 500: this block stays silent and the
    // note sounds from frame 0 of the next.
    EXPECT_EQ (peak (late), 0.0f);
    EXPECT_NEAR (rig.render (64)[0], 1.0f, 1.0e-6f);
}

TEST (KeyboardEngine, TheVoiceLimitStealsInOrder)
{
    struct Row
    {
        const char* name;
        std::vector<Event> before;  // after the 32 notes on keys 40..71
        int victim;
    };
    // Age decides only within a group. In the third row key 45 is older than 55 but held by the
    // pedal, while 55 was let go before the pedal went down and is releasing, so 55 goes first.
    const Row rows[] = {
        { "all held: the oldest", {}, 40 },
        { "a released one first", { { 0, off (50) } }, 50 },
        { "released before sustained", { { 0, off (55) }, { 1, cc (64, 127) }, { 2, off (45) } }, 55 },
        { "sustained before held", { { 0, cc (64, 127) }, { 0, off (47) } }, 47 },
    };

    for (const auto& row : rows)
    {
        KeyboardRig rig;
        // With an instant release the keys let go in a row's events would leave their slots at
        // once, and the new note would have nothing to steal.
        rig.engine.setReleaseMs (1000.0f);
        rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("one", rate, 48000, 1.0f / 64.0f) } }));

        std::vector<Event> notes;
        for (int key = 40; key < 72; ++key)
            notes.push_back ({ 0, on (key) });
        rig.render (64, notes);
        rig.render (64, row.before);
        ASSERT_EQ (rig.soundingSlots(), 32) << row.name;

        // 256 frames outlast the 240-frame fade of the stolen voice, so its slot is idle by the
        // end and the count is back at 32.
        rig.render (256, { { 0, on (72) } });
        EXPECT_FALSE (rig.isKeyShown (row.victim)) << row.name;
        EXPECT_TRUE (rig.isKeyShown (72)) << row.name;
        EXPECT_EQ (rig.soundingSlots(), 32) << row.name;
    }
}

TEST (KeyboardEngine, TheStolenVoiceFadesOverFiveMilliseconds)
{
    KeyboardRig rig;
    // A power of two, so that 32 voices add up to exactly 0.5 in float.
    const float g = 1.0f / 64.0f;
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("one", rate, 48000, g) } }));

    std::vector<Event> notes;
    for (int key = 40; key < 72; ++key)
        notes.push_back ({ 0, on (key) });
    rig.render (64, notes);

    const auto out = rig.render (256, { { 0, on (72) } });
    // During the fade 31 old notes and the new one play in full, and the stolen one comes on top
    // with 1 - (k + 1) / 240 of its level: 239/240 at frame 0, half at 119, 1/240 at 238.
    for (const int k : { 0, 119, 238 })
        EXPECT_NEAR (out[(size_t) k], 32.0f * g + g * (1.0f - (float) (k + 1) / 240.0f), 1.0e-5f) << k;
    EXPECT_NEAR (out[239], 32.0f * g, 1.0e-5f);
    EXPECT_NEAR (out[255], 32.0f * g, 1.0e-5f);
    EXPECT_FALSE (rig.isKeyShown (40));
}

TEST (KeyboardEngine, SustainAndTheThreeControllers)
{
    struct Row
    {
        const char* name;
        std::vector<Event> setup;
        std::vector<Event> action;
        float levelAfter;     // at frame 255 of the action block
        int stateOf60;        // of key 60 after the action block
    };
    // The release is instant here, so a released key reads as idle with level 0 by frame 255. In
    // the fourth row key 62 is held and 60 sustained, and a level of 0 needs both to be gone.
    const Row rows[] = {
        { "pedal holds a released key", { { 0, cc (64, 127) }, { 0, on (60) } }, { { 0, off (60) } }, 1.0f, KeyboardSlot::sustained },
        { "pedal up releases it", { { 0, cc (64, 127) }, { 0, on (60) }, { 1, off (60) } }, { { 0, cc (64, 0) } }, 0.0f, KeyboardSlot::idle },
        { "pedal below 64 is up", { { 0, cc (64, 63) }, { 0, on (60) } }, { { 0, off (60) } }, 0.0f, KeyboardSlot::idle },
        { "all notes off releases held and sustained", { { 0, on (62) }, { 0, cc (64, 127) }, { 0, on (60) }, { 1, off (60) } },
          { { 0, cc (123, 0) } }, 0.0f, KeyboardSlot::idle },
        { "other controllers are ignored", { { 0, on (60) } }, { { 0, cc (1, 100) } }, 1.0f, KeyboardSlot::held },
    };

    for (const auto& row : rows)
    {
        KeyboardRig rig;
        rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("one", rate, 48000, 1.0f) } }));
        rig.render (64, row.setup);
        const auto out = rig.render (256, row.action);
        EXPECT_NEAR (out[255], row.levelAfter, 1.0e-6f) << row.name;
        EXPECT_EQ (rig.slotStateOfKey (60), row.stateOf60) << row.name;
    }
}

TEST (KeyboardEngine, AllSoundOffFadesEveryVoiceOverFiveMilliseconds)
{
    KeyboardRig rig;
    rig.engine.setReleaseMs (1000.0f);
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("one", rate, 48000, 0.25f) } }));
    rig.render (64, { { 0, on (60) }, { 0, on (64) }, { 10, off (64) } });  // one held, one releasing slowly

    const auto out = rig.render (256, { { 0, cc (120, 0) } });
    // Key 64 has been releasing for 54 of its 48000 frames, so it stands at 0.2497 instead of
    // 0.25. The expected values leave that out, which is what the tolerance of 0.001 is for.
    EXPECT_NEAR (out[0], 0.5f * (239.0f / 240.0f), 1.0e-3f);
    EXPECT_NEAR (out[119], 0.25f, 1.0e-3f);
    // The 240th frame of the fade is exactly 0, for the slowly releasing voice too: the fade
    // overrides the one second release.
    EXPECT_EQ (out[239], 0.0f);
    EXPECT_EQ (rig.soundingSlots(), 0);
}

TEST (KeyboardEngine, OnScreenNotesQueueSixtyThreeAndDropTheRest)
{
    KeyboardRig rig;
    // Raised so that the voice limit does not steal notes and hide how many came through the
    // queue.
    rig.engine.setMaxVoices (64);
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("one", rate, 48000, 0.01f) } }));

    EXPECT_EQ (rig.engine.uiQueueFreeSpace(), KeyboardEngine::uiQueueSize - 1);
    // These are 64 notes for a queue that holds 63. The free space runs from 63 before key 30 to 1
    // before key 92, and key 93 finds 0 and is refused.
    for (int key = 30; key < 94; ++key)
    {
        EXPECT_EQ (rig.engine.uiQueueFreeSpace(), juce::jmax (0, 93 - key)) << key;
        EXPECT_EQ (rig.engine.queueUiNote (key, 1.0f, true), key < 93) << key;
    }

    rig.render (64, {}, false);  // they play whatever the MIDI target
    EXPECT_EQ (rig.soundingSlots(), 63);
    EXPECT_TRUE (rig.isKeyShown (92));
    EXPECT_FALSE (rig.isKeyShown (93));
    EXPECT_EQ (rig.engine.uiQueueFreeSpace(), KeyboardEngine::uiQueueSize - 1);  // the block emptied it

    EXPECT_TRUE (rig.engine.queueUiNote (30, 0.0f, false));
    rig.render (64, {}, false);
    EXPECT_FALSE (rig.isKeyShown (30));

    // Note and velocity are clamped.
    rig.engine.queueUiNote (500, 7.0f, true);
    rig.render (64, {}, false);
    EXPECT_TRUE (rig.isKeyShown (127));
    // On-screen velocities run from 0 to 1, so 7.0 is cut to 1 and plays as MIDI velocity 127; the
    // key 500 becomes 127.
    EXPECT_EQ (rig.engine.getLastPlayedVelocity(), 127);
}

TEST (KeyboardEngine, OneShotPlaysSamplesToTheirEnd)
{
    KeyboardRig rig;
    rig.engine.setOneShot (true);
    rig.engine.setReleaseMs (10.0f);
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("hit", rate, 1000, 0.5f) } }));

    auto out = rig.render (256, { { 0, on (60) }, { 10, off (60) } });
    EXPECT_NEAR (out[255], 0.5f, 1.0e-6f);            // the note-off did nothing

    // The same key again releases the previous voice over the release time (480 frames).
    out = rig.render (256, { { 0, on (60) } });
    // The new voice is at 0.5 from its first frame, and the old one has taken one step of its
    // 480-frame release, leaving 479/480 of 0.5. At frame 239 it is halfway down, at 0.25.
    EXPECT_NEAR (out[0], 0.5f + 0.5f * (479.0f / 480.0f), 1.0e-5f);
    EXPECT_NEAR (out[239], 0.5f + 0.25f, 1.0e-5f);

    // The second voice ends with its sample, 1000 frames after it started.
    out = rig.render (1000);
    // This block starts at frame 512 and the second voice started at 256, so its 1000 frames end
    // at 744 here, between the two frames read. The first voice's release was over at frame 224.
    EXPECT_NEAR (out[700], 0.5f, 1.0e-6f);
    EXPECT_EQ (out[800], 0.0f);
    EXPECT_EQ (rig.soundingSlots(), 0);
}

TEST (KeyboardEngine, MidiPlaysOnlyWhileTargetedAndLeavingReleasesHeldNotes)
{
    KeyboardRig rig;
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("one", rate, 48000) } }));

    EXPECT_EQ (peak (rig.render (64, { { 0, on (60) } }, false)), 0.0f);

    rig.render (64, { { 0, on (60) }, { 0, cc (64, 127) } }, true);
    rig.engine.queueUiNote (72, 1.0f, true);
    // A level of exactly 1 is one voice. Had key 60 sounded on for even the first frame, the peak
    // would be 2.
    EXPECT_EQ (peak (rig.render (64, {}, false)), 1.0f);   // held notes released; the on-screen note sounds
    EXPECT_FALSE (rig.isKeyShown (60));
    EXPECT_TRUE (rig.isKeyShown (72));

    // The sustain went with the target: a note-off of an on-screen note releases it.
    rig.engine.queueUiNote (72, 0.0f, false);
    rig.render (64, {}, false);
    // With the pedal still down, key 72 would have gone to sustained and kept its slot.
    EXPECT_EQ (rig.soundingSlots(), 0);
}

TEST (KeyboardEngine, ANewKeyMapReleasesHeldNotes)
{
    KeyboardRig rig;
    const auto map = makeMap ({ { rig.samples.dc ("one", rate, 48000) } });
    rig.engine.setKeyMap (map);
    rig.render (64, { { 0, cc (64, 127) }, { 0, on (60) } });
    // The local pointer keeps this map alive, so its address stays valid to compare.
    EXPECT_EQ (rig.engine.getLastPlayedMap(), map.get());
    EXPECT_EQ (rig.engine.getKeyMap(), map);

    rig.engine.flagKeyMapChanged();
    rig.engine.setKeyMap (makeMap ({ { rig.samples.getLibrary().lockedFindSample ("one") } }));
    rig.render (64);
    EXPECT_EQ (rig.soundingSlots(), 0);

    // The pedal was lifted with it.
    rig.render (64, { { 0, on (60) }, { 1, off (60) } });
    EXPECT_EQ (rig.soundingSlots(), 0);

    // Without a map nothing plays.
    rig.engine.setKeyMap (nullptr);
    EXPECT_EQ (peak (rig.render (64, { { 0, on (60) } })), 0.0f);
}

TEST (KeyboardEngine, GlobalTranspositionMovesHeldAndNewNotes)
{
    // Pitches are semitones from the root at 60. The transposition comes after the correction: 61
    // is corrected to 60 and then raised to 3, whereas correcting 61 + 3 = 64, a note of the
    // scale, would give 4. In the same way 63 goes to 62 and then to 5.
    struct Row { int mode; int heldNote; double heldPitch; int newNote; double newPitch; };
    for (const auto& row : { Row { correctionOff, 61, 1.0 + 3.0, 64, 4.0 + 3.0 },
                             Row { correctionCorrective, 61, 0.0 + 3.0, 63, 2.0 + 3.0 } })
    {
        KeyboardRig rig;
        rig.engine.setKeyMap (makeMap ({ { rig.samples.ramp ("ramp", rate, rampFrames, { 0 }), 60.0, { 0 } } }));
        rig.engine.setScale (cMajor);
        rig.engine.setCorrection (row.mode);
        rig.render (64, { { 0, on (row.heldNote) } });

        rig.engine.setGlobalTranspose (3);
        EXPECT_NEAR (semitonesOfRamp (rig.render (64), 10), row.heldPitch, 1.0e-3) << row.mode;

        rig.engine.reset();
        // The reset clears the held note but keeps the transposition, so the new note starts with
        // it.
        EXPECT_NEAR (semitonesOfRamp (rig.render (64, { { 0, on (row.newNote) } }), 10), row.newPitch, 1.0e-3) << row.mode;
    }
}

TEST (KeyboardEngine, HarmonyChangesRefitSoundingNotes)
{
    struct Row
    {
        const char* name;
        int correction;
        int noteSource;
        std::vector<int> pitchClasses;
        double root;
        int note;
        HarmonyPitches scale, chord;
        std::optional<double> pitchAfter;   // none: the note left
    };
    // Stacking moves 61 to 62, the second degree. With correction off the sample's own notes have
    // to fit: pitch class 1 fits when moved down by 1, but C major has no three neighbouring
    // semitones, so { 0, 1, 2 } fits nowhere and the note leaves. Against the chord, 62 lies
    // midway between 60 and 64 and goes down.
    const Row rows[] = {
        { "corrective", correctionCorrective, 0, { 0 }, 60.0, 61, cMajor, {}, 0.0 },
        { "filter falls back to corrective", correctionFilter, 0, { 0 }, 60.0, 61, cMajor, {}, 0.0 },
        { "stacked notes are corrected again", correctionStackChromatic, 0, { 0 }, 60.0, 61, cMajor, {}, 2.0 },
        { "off moves by the preferred fit", correctionOff, 0, { 1 }, 61.0, 61, cMajor, {}, -1.0 },
        { "off with nothing fitting leaves", correctionOff, 0, { 0, 1, 2 }, 60.0, 60, cMajor, {}, std::nullopt },
        { "the chord when it is the source", correctionCorrective, 1, { 0 }, 60.0, 62, cMajor, { 0, 4, 7 }, 0.0 },
        { "the scale while the chord is empty", correctionCorrective, 1, { 0 }, 60.0, 61, cMajor, {}, 0.0 },
    };

    for (const auto& row : rows)
    {
        KeyboardRig rig;
        rig.engine.setKeyMap (makeMap ({ { rig.samples.ramp ("ramp", rate, rampFrames, row.pitchClasses), row.root, row.pitchClasses } }));
        rig.engine.setCorrection (row.correction);
        rig.engine.setNoteSource (row.noteSource);
        const auto before = rig.render (64, { { 0, on (row.note) } });
        // Without a scale or a chord each correction mode plays the key as struck.
        EXPECT_NEAR (semitonesOfRamp (before, 10), row.note - row.root, 1.0e-3) << row.name;  // no harmony yet

        rig.engine.setScale (row.scale);
        rig.engine.setChord (row.chord);
        const auto after = rig.render (64);
        if (row.pitchAfter)
            EXPECT_NEAR (semitonesOfRamp (after, 10), *row.pitchAfter, 1.0e-3) << row.name;
        else
            EXPECT_EQ (peak (after), 0.0f) << row.name;
    }
}

TEST (KeyboardEngine, RefitsGlideAndLeaveThroughTheExitModes)
{
    KeyboardRig rig;
    rig.engine.setKeyMap (makeMap ({ { rig.samples.ramp ("ramp", rate, rampFrames, { 0, 1, 2 }), 60.0, { 0, 1, 2 } } }));
    rig.engine.setCorrection (correctionOff);
    rig.engine.setExitModes ({ false, false, true });
    rig.engine.setExitSeconds (0.02f);
    rig.render (64, { { 0, on (60) } });

    // The note already sounds when the scale arrives, and its three neighbouring pitch classes fit
    // C major at no transposition, so it has to exit.
    rig.engine.setScale (cMajor);
    rig.render (64);
    EXPECT_TRUE (rig.engine.getVoice (0).isExiting());
    EXPECT_EQ (rig.engine.getDisplayState (0), KeyboardSlot::exiting);

    // The exit lasts 0.02 s, which is 960 frames; these 1280 take it past its end.
    for (int i = 0; i < 5; ++i)
        rig.render (256);
    EXPECT_EQ (rig.engine.getDisplayState (0), KeyboardSlot::idle);

    // A correction change glides with the glide time.
    rig.engine.setKeyMap (makeMap ({ { rig.samples.getLibrary().lockedFindSample ("ramp"), 60.0, { 0 } } }));
    rig.engine.setGlideMs (100.0f);
    rig.engine.setGlideType (glideLinear);
    rig.engine.setCorrection (correctionOff);
    rig.render (64, { { 0, on (61) } });
    rig.engine.setCorrection (correctionCorrective);
    // The scale is still set, but with correction off a new note plays as struck, one semitone up.
    // Corrective then sends it to 60 over 100 ms, or 4800 frames, so at the end of these 2400 the
    // linear glide is halfway, at 0.5.
    const auto gliding = rig.render (2400);
    EXPECT_NEAR (semitonesOfRamp (gliding, 0), 1.0, 0.01);
    EXPECT_NEAR (semitonesOfRamp (gliding, 2398), 0.5, 0.01);
}

TEST (KeyboardEngine, SettersClamp)
{
    // Not prepared: the setters and getters have to work before the sample rate is known.
    KeyboardEngine engine;

    engine.setMaxVoices (0);              EXPECT_EQ (engine.getMaxVoices(), 1);
    engine.setMaxVoices (100);            EXPECT_EQ (engine.getMaxVoices(), 64);
    engine.setBendRange (-3);             EXPECT_EQ (engine.getBendRange(), 0);
    engine.setBendRange (30);             EXPECT_EQ (engine.getBendRange(), 24);
    engine.setCorrection (7);             EXPECT_EQ (engine.getCorrection(), 4);
    engine.setCorrection (-1);            EXPECT_EQ (engine.getCorrection(), 0);
    // Not clamped like the others: a source out of range falls back to 0, where clamping would
    // give 1.
    engine.setNoteSource (2);             EXPECT_EQ (engine.getNoteSource(), 0);
    engine.setNoteSource (1);             EXPECT_EQ (engine.getNoteSource(), 1);
    engine.setExitSeconds (0.0f);         EXPECT_FLOAT_EQ (engine.getExitSeconds(), 0.001f);
    engine.setVolume (2.0f);              EXPECT_FLOAT_EQ (engine.getVolume(), 1.0f);
    engine.setVelocitySensitivity (-1.0f); EXPECT_FLOAT_EQ (engine.getVelocitySensitivity(), 0.0f);
    engine.setGlideMs (-5.0f);            EXPECT_FLOAT_EQ (engine.getGlideMs(), 0.0f);
    engine.setReleaseMs (-5.0f);          EXPECT_FLOAT_EQ (engine.getReleaseMs(), 0.0f);
    engine.setFadeInTime (-1.0f);         EXPECT_FLOAT_EQ (engine.getFadeInTime(), 0.0f);
    // The flags become bits from the first one up: 1 for the first and 4 for the third make 5.
    engine.setExitModes ({ true, false, true }); EXPECT_EQ (engine.getExitBits(), 5);
}

TEST (KeyboardEngine, ResetAndStopSilenceEverything)
{
    KeyboardRig rig;
    rig.engine.setKeyMap (makeMap ({ { rig.samples.dc ("one", rate, 48000) } }));

    rig.render (64, { { 0, cc (64, 127) }, { 0, on (60) }, { 0, on (64) } });
    rig.engine.stopAllVoices();
    // Silent from the first frame, so stopping has no fade, unlike controller 120.
    EXPECT_EQ (peak (rig.render (64)), 0.0f);
    EXPECT_EQ (rig.soundingSlots(), 0);

    rig.render (64, { { 0, on (60) }, { 1, off (60) } });   // the pedal is still down
    EXPECT_EQ (rig.slotStateOfKey (60), KeyboardSlot::sustained);
    rig.engine.reset();
    EXPECT_EQ (rig.engine.getDisplayKey (0), -1);
    rig.render (64, { { 0, on (60) }, { 1, off (60) } });   // reset lifted it
    EXPECT_EQ (rig.soundingSlots(), 0);
}

TEST (KeyboardEngine, BlocksAllocateNothing)
{
    KeyboardRig rig;
    rig.engine.setReleaseMs (50.0f);
    rig.engine.setGlideMs (30.0f);
    rig.engine.setExitModes ({ true, true, true });
    rig.engine.setKeyMap (makeMap ({ { rig.samples.ramp ("ramp", rate, rampFrames, { 0, 4, 7 }), 60.0, { 0, 4, 7 } },
                                     { rig.samples.dc ("plain", rate, 48000, 0.01f), 72.0, {}, 70, 90 } }));

    std::vector<Event> events;
    // The 40 notes outnumber the default 32 voices, so stealing is covered too, and keys 70 to 79
    // lie in the range of both zones.
    for (int i = 0; i < 40; ++i)
    {
        events.push_back ({ i * 6, on (40 + i, 30 + i) });
        events.push_back ({ i * 6 + 1, bend (8192 + i * 100) });
    }
    events.push_back ({ 250, cc (64, 127) });
    // Built before the counting starts, since filling a MidiBuffer allocates.
    const auto midi = midiOf (events);
    const auto controllers = midiOf ({ { 0, off (41) }, { 3, cc (64, 0) }, { 5, cc (123, 0) }, { 9, cc (120, 0) } });
    const HarmonyPitches wholeTone { 0, 2, 4, 6, 8, 10 };
    juce::AudioBuffer<float> buffer (2, 256);
    rig.engine.processBlock (buffer, midi, true);   // first use of every path

    // Counts from here to the end of the test, so the setters and the on-screen queue between the
    // blocks must not allocate either.
    allocationcount::Scope counter;
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int i = 0; i < 10; ++i)
            rig.engine.queueUiNote (60 + i, 0.5f, true);
        rig.engine.setScale (cMajor);
        rig.engine.processBlock (buffer, midi, true);
        rig.engine.setCorrection (correctionOff);
        rig.engine.setChord (wholeTone);
        rig.engine.setNoteSource (1);
        rig.engine.setGlobalTranspose (pass);
        rig.engine.setVolume (0.5f + 0.1f * pass);
        rig.engine.processBlock (buffer, midi, true);
        rig.engine.processBlock (buffer, controllers, true);
        rig.engine.setCorrection (correctionCorrective);
        rig.engine.processBlock (buffer, midi, false);
    }
    EXPECT_EQ (counter.count(), 0);
}

TEST (KeyboardEngine, MapsSwappedWhileAudioRunsAreNeverFreedOnTheAudioThread)
{
    TestSamples samples;
    const auto* sample = samples.dc ("one", rate, 4800, 0.01f, { 0 });
    KeyboardEngine engine;
    engine.prepare (rate, 64);

    // Guards the list because a map is freed on whichever thread drops the last reference to it,
    // and that could be either one.
    std::mutex freedLock;
    std::vector<std::thread::id> freedOn;
    const auto trackedMap = [&]
    {
        auto built = makeMap ({ { sample, 60.0, { 0 } } });
        // The map is copied so that it can carry a deleter of its own, which records the freeing
        // thread. The deleter refers to the lock and the list by reference, and the engine
        // outlives both, so the engine has to give up its last map before the test ends.
        return std::shared_ptr<const KeyMapping::KeyMap> (new KeyMapping::KeyMap (*built), [&] (const KeyMapping::KeyMap* m)
        {
            const std::lock_guard<std::mutex> guard (freedLock);
            freedOn.push_back (std::this_thread::get_id());
            delete m;
        });
    };

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        const auto notes = midiOf ({ { 0, on (60) }, { 10, on (64) }, { 20, off (60) }, { 30, off (64) } });
        while (! done.load())
        {
            buffer.clear();
            engine.processBlock (buffer, notes, true);
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        engine.flagKeyMapChanged();
        engine.setKeyMap (trackedMap());
        engine.queueUiNote (48 + i % 24, 0.7f, i % 2 == 0);
        // A short sleep now and then lets the audio thread run between swaps even when this loop
        // is fast.
        if (i % 50 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // Makes sure that the audio thread has played from at least one map before it is stopped;
    // otherwise the test could pass without the two threads ever meeting.
    while (engine.getLastPlayedCount() == 0)
        std::this_thread::yield();
    done = true;
    audio.join();
    // The audio thread has ended, so the maps still kept are freed here, on this thread, which
    // brings the list to all 300.
    engine.setKeyMap (nullptr);

    const std::lock_guard<std::mutex> guard (freedLock);
    EXPECT_EQ (freedOn.size(), 300u);
    for (const auto& id : freedOn)
        EXPECT_EQ (id, std::this_thread::get_id());
}
