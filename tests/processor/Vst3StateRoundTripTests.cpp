#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "MessagePump.h"
#include "StateTestSupport.h"

using namespace statetest;

// A whole project through the built Orvel.vst3 in JUCE's own VST3 host: a state goes into one
// plug-in instance, comes out of it through the host, goes into a fresh instance and out again,
// and the fresh instance then plays exactly what a processor restored in-process plays.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The host keeps the component's state inside its own XML ("VST3PluginState").
juce::MemoryBlock hostStateFor (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// Our own state inside a host state (JUCE's private data may follow it).
std::unique_ptr<juce::XmlElement> pluginXmlIn (const juce::MemoryBlock& hostState)
{
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    if (! component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText()))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

class HostedStateRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lib.addFolder ("Drops", { { "drop1.wav", { 0 } }, { "drop2.wav", { 7 } } }, false, "oneshot");
        lib.addFolder ("Pads", { { "padA.wav", { 0, 4, 7 } }, { "padB.wav", { 0 } }, { "padC.wav", { 7 } } }, true);
        lib.addFolder ("Keys", { { "Key C3.wav", { 0 } }, { "Key G3.wav", { 7 } } }, true);
        lib.addFolder ("Beats", { { "Kick.wav", {} } }, true);

        const juce::File bundle (ORVEL_VST3_PATH);
        ASSERT_TRUE (bundle.exists()) << bundle.getFullPathName();
        format.findAllTypesForFile (types, bundle.getFullPathName());
        ASSERT_EQ (1, types.size());
    }

    void TearDown() override
    {
        // Let the plug-in's own message-thread work settle before the module goes.
        testpump::pumpMessages (50);
    }

    std::unique_ptr<juce::AudioPluginInstance> createHosted()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], rate, blockSize, error);
        EXPECT_NE (nullptr, instance) << error;
        return instance;
    }

    // A project with something in every module, as the in-process processor saves it. Every
    // module's sound is deterministic: alphanumeric emitter order, no humanize, no companion.
    juce::MemoryBlock makeProject()
    {
        ORVELAudioProcessor p;
        setPlainValue (p, "syncToLodestar", 0.0f);
        setPlainValue (p, "keyboard_tuneSamples", 0.0f);
        setPlainValue (p, "fade_in", 0.0f);
        setPlainValue (p, "emitter_2_midiNote", 61.0f);   // choice 61 is note 60
        setPlainValue (p, "emitter_2_volume", 0.5f);
        setPlainValue (p, "looper_pad0_volume", 0.6f);
        p.prepareToPlay (rate, blockSize);

        for (auto* name : { "Drops", "Beats", "Pads" })
            p.library.loadFolder (lib.root().getChildFile (name), name);
        p.emitterEngine.setRowFolder (2, "Drops");
        p.looperEngine.setPadFolder (0, "Pads");
        runBlocks (p, 1, blockSize);
        p.looperEngine.selectSample (0, 1);
        runBlocks (p, 1, blockSize);

        SequencerTrack kick;
        kick.sampleName = "Kick";
        kick.folder = "Beats";
        kick.volume = 0.5f;
        p.sequencerEngine.addTrack (kick);
        p.sequencerEngine.setLength (2.0);
        p.keyboardOctaveShift = 0;
        p.loadKeyboardFolder ("Keys", lib.root().getFullPathName());
        p.padCount = 3;

        juce::MemoryBlock state;
        p.getStateInformation (state);
        return state;
    }

    using Setter = std::function<void (const juce::String& id, float plain)>;

    // Runs the same inputs through a processor: first the Keyboard (a note), a pad and the
    // Sequencer, then an emitter row played by the same note.
    static juce::AudioBuffer<float> play (juce::AudioProcessor& processor, const Setter& set,
                                          const std::function<void (int block)>& afterBlock = {})
    {
        juce::AudioBuffer<float> out (2, 20 * blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);

        auto run = [&] (int first, int count, const juce::MidiMessage& note)
        {
            for (int b = first; b < first + count; ++b)
            {
                juce::MidiBuffer midi;
                if (b == first)
                    midi.addEvent (note, 0);
                if (b == first + 4)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note.getNoteNumber()), 0);
                buffer.clear();
                processor.processBlock (buffer, midi);
                if (afterBlock)
                    afterBlock (b);
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, b * blockSize, buffer, ch, 0, blockSize);
            }
        };

        set ("midi_keyboardTarget", 2.0f);
        set ("sequencer_playing", 1.0f);
        set ("looper_pad_0_playing", 1.0f);
        run (0, 12, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));

        set ("sequencer_playing", 0.0f);
        set ("looper_pad_0_playing", 0.0f);
        set ("midi_keyboardTarget", 0.0f);
        run (12, 8, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        return out;
    }

    TemporaryLibrary lib;   // HOME and the library location, for both sides of the host
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace

TEST_F (HostedStateRoundTrip, AProjectSurvivesTwoHostedInstancesAndPlaysTheSame)
{
    const auto project = makeProject();
    const auto original = juce::AudioProcessor::getXmlFromBinary (project.getData(), (int) project.getSize());
    ASSERT_NE (nullptr, original);

    // Into one hosted instance, which plays a little, and out through the host.
    juce::MemoryBlock fromFirst;
    {
        auto first = createHosted();
        ASSERT_NE (nullptr, first);
        const auto hostState = hostStateFor (project);
        first->setStateInformation (hostState.getData(), (int) hostState.getSize());
        first->setPlayConfigDetails (0, 2, rate, blockSize);
        first->prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < 4; ++i)
        {
            juce::MidiBuffer midi;
            first->processBlock (buffer, midi);
        }
        first->releaseResources();
        first->getStateInformation (fromFirst);
    }

    // Into a fresh instance, and out again: the same project both times.
    auto second = createHosted();
    ASSERT_NE (nullptr, second);
    second->setStateInformation (fromFirst.getData(), (int) fromFirst.getSize());
    juce::MemoryBlock fromSecond;
    second->getStateInformation (fromSecond);

    const auto firstXml = pluginXmlIn (fromFirst);
    const auto secondXml = pluginXmlIn (fromSecond);
    ASSERT_NE (nullptr, firstXml);
    ASSERT_NE (nullptr, secondXml);
    EXPECT_EQ (moduleText (*original), moduleText (*firstXml));
    EXPECT_EQ (moduleText (*original), moduleText (*secondXml));
    EXPECT_TRUE (secondXml->getChildByName ("Keyboard")->getStringAttribute ("folder") == "Keys");

    ORVELAudioProcessor reference;
    for (auto* parameter : reference.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;
        ASSERT_NEAR (savedParameter (*original, id), savedParameter (*secondXml, id), 1e-5) << id;
    }

    // The fresh instance plays what a processor restored here from the same state plays.
    restore (reference, *secondXml);
    reference.prepareToPlay (rate, blockSize);
    second->setPlayConfigDetails (0, 2, rate, blockSize);
    second->prepareToPlay (rate, blockSize);

    // What each module of the reference gave, over the first stretch and the second.
    float keyboard = 0.0f, looper = 0.0f, sequencer = 0.0f, emitterFirst = 0.0f, emitterLater = 0.0f;
    auto& hostedParameters = second->getParameters();
    const auto expected = play (reference, [&] (const juce::String& id, float plain)
    {
        setPlainValue (reference, id, plain);
    },
    [&] (int block)
    {
        auto peak = [] (const juce::AudioBuffer<float>& b) { return b.getMagnitude (0, 0, b.getNumSamples()); };
        if (block < 12)
        {
            keyboard = juce::jmax (keyboard, peak (reference.keyboardBuffer));
            looper = juce::jmax (looper, peak (reference.looperBuffer));
            sequencer = juce::jmax (sequencer, peak (reference.sequencerBuffer));
            emitterFirst = juce::jmax (emitterFirst, peak (reference.emitterBuffer));
        }
        else
        {
            emitterLater = juce::jmax (emitterLater, peak (reference.emitterBuffer));
        }
    });
    const auto hosted = play (*second, [&] (const juce::String& id, float plain)
    {
        auto* ours = reference.apvts.getParameter (id);
        hostedParameters[ours->getParameterIndex()]->setValueNotifyingHost (ours->convertTo0to1 (plain));
    });
    second->releaseResources();

    // Every module sounded with its restored folder: Keyboard, pad and Sequencer first, then the
    // emitter row, which the first note did not reach.
    EXPECT_GT (keyboard, 0.01f);
    EXPECT_GT (looper, 0.01f);
    EXPECT_GT (sequencer, 0.01f);
    EXPECT_EQ (0.0f, emitterFirst);
    EXPECT_GT (emitterLater, 0.01f);

    float largestDifference = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            largestDifference = juce::jmax (largestDifference, std::abs (expected.getSample (ch, i) - hosted.getSample (ch, i)));
    EXPECT_LT (largestDifference, 1e-5f);
}
