#include <gtest/gtest.h>
#include "ProcessorTestSupport.h"
#include "TestFiles.h"

#include <functional>

using namespace processortest;

namespace
{
constexpr double firstRate = 48000.0;
constexpr int blockSize = 256;

// A processor whose four modules can each be made to sound: one folder of long constant sounds
// (pitch class C, so they fit the start-up C major untransposed) for the Emitter's row 0, a
// Sequencer track and a Looper pad, and the same folder mapped onto the Keyboard.
struct Rig
{
    Rig()
    {
        const auto folder = libraryRoot.getChildFile ("Tones");
        auto description = std::make_unique<juce::DynamicObject>();
        for (const auto* name : { "Tones_C3", "Tones_C4" })
        {
            EXPECT_TRUE (testfiles::writeAudioFile (folder.getChildFile (juce::String (name) + ".wav"), firstRate, 1,
                                                    (int) firstRate * 4, testfiles::constant (0.8f)));
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("pitch_classes", juce::Array<juce::var> { 0 });
            description->setProperty (juce::String (name) + ".wav", juce::var (entry.release()));
        }
        EXPECT_TRUE (folder.getChildFile ("samples_data.json")
                         .replaceWithText (juce::JSON::toString (juce::var (description.release()))));

        setParameter (p, "syncToLodestar", 0.0f);
        p.prepareToPlay (firstRate, blockSize);
        EXPECT_TRUE (p.library.loadFolder (folder, "Tones"));
        // Module volumes below 1: the voices' own gain is what a restart must not lose.
        setParameter (p, "masterVolume", 1.0f);
        for (const auto* id : { "seq_volume", "keyboard_volume", "emitter_0_volume", "looper_pad0_volume" })
            setParameter (p, id, 0.3f);
        setParameter (p, "fade_in", 20.0f);
    }

    // The loudest value of one block.
    float renderPeak (juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        p.processBlock (buffer, midi);
        return buffer.getMagnitude (0, blockSize);
    }

    testfiles::TempFolder temp;
    juce::File libraryRoot = temp.child ("lib");
    ORVELAudioProcessor p;
};

struct ModuleCase
{
    const char* name;
    std::function<juce::MidiBuffer (Rig&)> start;
};

const std::vector<ModuleCase> modules {
    { "emitter particle", [] (Rig& t)
      {
          t.p.emitterEngine.setRowFolder (0, "Tones");
          setParameter (t.p, "emitter_0_midiNote", 61.0f); // choice 61 is note 60
          setParameter (t.p, "midi_keyboardTarget", 0.0f);
          return noteOn (1, 60, 1.0f, 0);
      } },
    { "sequencer track", [] (Rig& t)
      {
          SequencerTrack track;
          track.sampleName = "Tones_C3";
          track.duration = 4.0;
          t.p.sequencerEngine.addTrack (track);
          setParameter (t.p, "sequencer_playing", 1.0f);
          return juce::MidiBuffer();
      } },
    { "keyboard note", [] (Rig& t)
      {
          setParameter (t.p, "keyboard_correction", 4.0f);
          EXPECT_TRUE (t.p.loadKeyboardFolder ("Tones", t.libraryRoot.getFullPathName()));
          setParameter (t.p, "midi_keyboardTarget", 2.0f);
          return noteOn (1, 60, 1.0f, 0);
      } },
    { "looper pad", [] (Rig& t)
      {
          t.p.looperEngine.setPadFolder (0, "Tones");
          setParameter (t.p, "looper_pad_0_playing", 1.0f);
          return juce::MidiBuffer();
      } },
};
} // namespace

// A host that restarts audio (with or without releaseResources, at the same or another rate)
// while voices sound never hears them come back louder: the first block after is at most as loud
// as the last block before.
TEST (Reprepare, NoModuleSoundsLouderAfterAReprepareThanBefore)
{
    struct Restart { bool releaseFirst; double rate; };
    for (const auto& module : modules)
    {
        for (const auto restart : { Restart { true, 96000.0 }, Restart { true, 44100.0 }, Restart { false, 96000.0 },
                                    Restart { false, firstRate } })
        {
            SCOPED_TRACE (std::string (module.name) + (restart.releaseFirst ? ", released" : ", not released") + " at "
                          + std::to_string ((int) restart.rate));
            Rig t;
            float before = 0.0f;
            t.renderPeak (module.start (t));
            for (int block = 0; block < 20; ++block)
                before = t.renderPeak();
            ASSERT_GT (before, 0.05f);

            if (restart.releaseFirst)
                t.p.releaseResources();
            t.p.prepareToPlay (restart.rate, blockSize);

            const float after = t.renderPeak();
            EXPECT_LE (after, before + 1e-6f);
            // Whatever comes back fades in, never above the level it had.
            for (int block = 0; block < 40; ++block)
                EXPECT_LE (t.renderPeak(), before + 1e-3f) << block;
        }
    }
}
