/*
 * Scans the built plug-in bundle, creates an instance through JUCE's VST3 host and checks what a
 * host gets: the description, the parameter order, MIDI passing through and saved state. The
 * fixture makes a new instance for each test and switches its companion link off before the test
 * body runs. Hosted parameters are reached by position, so their order matters to these tests as
 * well as to hosts.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "MessagePump.h"
#include "processor/ORVELAudioProcessor.h"

// Loads the built Orvel.vst3 through JUCE's own VST3 hosting, as a host would.
namespace
{
struct HostedPlugin : ::testing::Test
{
    void SetUp() override
    {
        const juce::File bundle (ORVEL_VST3_PATH);
        ASSERT_TRUE (bundle.exists()) << bundle.getFullPathName();

        format.findAllTypesForFile (types, bundle.getFullPathName());
        // Everything later uses types[0]. A fatal failure in SetUp skips the test body, but
        // TearDown still runs, with an empty instance.
        ASSERT_EQ (types.size(), 1);

        juce::String error;
        instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;

        // The hosted module has its own code and uses the companion's real block names: keep it
        // away from them.
        setSync (*instance, false);
    }

    static void setSync (juce::AudioPluginInstance& plugin, bool on)
    {
        // The parameter is found by index, so its name is checked first; on a mismatch the helper
        // returns before it changes the wrong one.
        auto* sync = plugin.getParameters()[2];
        ASSERT_EQ (sync->getName (64), "Sync to Lodestar");
        sync->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    void TearDown() override
    {
        // The instance goes first, so that messages posted by its destruction are handled by the
        // pump too.
        instance.reset();
        // Let the plug-in's own message-thread work settle before the module is unloaded.
        testpump::pumpMessages (50);
    }

    // Members are destroyed in reverse order, so the format outlives the instance it created.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_F (HostedPlugin, DescribesOneInstrumentFromKeyloom)
{
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Orvel");
    EXPECT_EQ (d.manufacturerName, "Keyloom");
    EXPECT_EQ (d.version, "1.1.0");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_TRUE (d.category.contains ("Instrument"));
    EXPECT_TRUE (d.category.contains ("Synth"));
}

TEST_F (HostedPlugin, ShowsOurParametersThenBypassThenMidiControllers)
{
    // The host sees our parameters in our order, then JUCE's bypass, then its MIDI controller parameters.
    ORVELAudioProcessor local;
    const auto& ours = local.getParameters();
    const auto& hosted = instance->getParameters();
    // With 855 parameters of our own at indexes 0 to 854, bypass sits at 855 and the first MIDI
    // controller at 856, hence more than 856 in all. Adding or removing a parameter moves all
    // these numbers.
    ASSERT_EQ (ours.size(), 855);
    ASSERT_GT (hosted.size(), 856);

    for (int i = 0; i < ours.size(); ++i)
        ASSERT_EQ (hosted[i]->getName (128), ours[i]->getName (128)) << "parameter " << i;

    EXPECT_TRUE (hosted[855]->getName (64).containsIgnoreCase ("Bypass"));
    EXPECT_TRUE (hosted[856]->getName (64).containsIgnoreCase ("MIDI CC"));
}

TEST_F (HostedPlugin, ProcessesABlockAndPassesMidiThrough)
{
    instance->setPlayConfigDetails (0, 2, 48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 7);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 400);

    instance->processBlock (buffer, midi);

    // This test loads no samples, so the note has nothing to play and the output must be exactly
    // zero.
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    bool sawNoteOn = false, sawNoteOff = false;
    // The buffer now holds what the plug-in gave back; both notes must keep their sample
    // positions, whatever else is in it.
    for (const auto meta : midi)
    {
        const auto m = meta.getMessage();
        sawNoteOn |= m.isNoteOn() && m.getNoteNumber() == 60 && meta.samplePosition == 7;
        sawNoteOff |= m.isNoteOff() && m.getNoteNumber() == 60 && meta.samplePosition == 400;
    }
    EXPECT_TRUE (sawNoteOn);
    EXPECT_TRUE (sawNoteOff);
    instance->releaseResources();
}

TEST_F (HostedPlugin, StateSurvivesARoundTripIntoAFreshInstance)
{
    auto& params = instance->getParameters();
    // Hosted values are normalised from 0 to 1. The value set here must differ from the
    // parameter's default, or the check at the end would prove nothing.
    params[0]->setValueNotifyingHost (0.25f);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    juce::String error;
    // This second instance is local to the test, so it is gone before TearDown pumps messages.
    auto fresh = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (fresh, nullptr) << error;
    setSync (*fresh, false);
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (fresh->getParameters()[0]->getValue(), 0.25f, 1e-6f);
}
