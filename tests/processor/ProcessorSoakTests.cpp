#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "CompanionWriter.h"
#include "DemoLibrary.h"
#include "MessagePump.h"
#include "ProcessorTestSupport.h"
#include "StateTestSupport.h"
#include "processor/ORVELAudioProcessor.h"

#include <malloc.h>
#include <map>
#include <random>
#include <thread>

// The running processor under every kind of change at once, for ORVEL_SOAK_SECONDS of wall time
// (60 by default) and at least as long of audio: one thread renders blocks of 1 to 2048 frames,
// others automate parameters and publish harmonies, and the message thread saves and restores the
// state, loads and unloads folders and opens and closes the editor. Every block must be free of
// allocations, finite and below a sane peak; every Sequencer note-on gets its note-off; after
// "stop all" nothing sounds, and the heap comes back to where it was.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 2048;
constexpr float saneOutputPeak = 16.0f;
constexpr int inputChannel = 1;           // notes we play; the Sequencer's tracks use 2..16
constexpr juce::int64 heapMarginBytes = 64 * 1024 * 1024;
constexpr size_t hostMidiBytes = 64 * 1024;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool heapIsMeasurable = false;  // the sanitizers keep freed memory quarantined
#else
constexpr bool heapIsMeasurable = true;
#endif

double soakSeconds()
{
    // Text that is not a number reads as 0, so "abc", "0" and "-5" all give the minimum of one
    // second.
    if (const char* text = std::getenv ("ORVEL_SOAK_SECONDS"))
        return juce::jmax (1.0, juce::String (text).getDoubleValue());
    return 60.0;
}

juce::int64 heapInUse()
{
    // Sums the bytes in use over the malloc arenas, so memory taken by other threads counts as
    // well. mallinfo2 belongs to glibc.
    return (juce::int64) mallinfo2().uordblks;
}

class Transport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setTimeInSamples (frames);
        // At 120 BPM a second holds two quarter notes: 48000 frames give position 2.0.
        info.setPpqPosition ((double) frames / sampleRate * 2.0);
        return info;
    }
    // Moved on by renderOne after processBlock returns, so the position stands still within a
    // block.
    juce::int64 frames = 0;
};

// What one render thread saw.
struct RenderReport
{
    int blocks = 0, blocksThatAllocated = 0, blocksNotFinite = 0;
    float peak = 0.0f;
    std::map<int, int> heldSequencerNotes; // channel * 128 + note -> note-ons not yet ended
};

class Renderer
{
public:
    explicit Renderer (ORVELAudioProcessor& p) : processor (p)
    {
        processor.setPlayHead (&transport);
        midi.ensureSize (hostMidiBytes); // as a host keeps room for the events a plug-in adds
    }
    // The thread has to end first, or a block could still be using the transport while it is
    // detached and destroyed.
    ~Renderer() { stop(); processor.setPlayHead (nullptr); }

    void start (unsigned seed)
    {
        // Set before the thread starts, or run could find it false and return at once.
        running = true;
        thread = std::thread ([this, seed] { run (seed); });
    }

    void stop()
    {
        // The joinable check allows a second call: the test stops the renderer itself, and the
        // destructor does so again.
        running = false;
        if (thread.joinable())
            thread.join();
    }

    // Renders `seconds` of audio on the calling thread (while no render thread runs); the peak of it.
    float renderQuietly (double seconds, std::mt19937& random)
    {
        float peak = 0.0f;
        for (juce::int64 end = renderedFrames + (juce::int64) (seconds * sampleRate); renderedFrames < end;)
            peak = juce::jmax (peak, renderOne (random, false));
        return peak;
    }

    RenderReport report;
    std::atomic<juce::int64> renderedFrames { 0 };

private:
    void run (unsigned seed)
    {
        std::mt19937 random (seed);
        while (running)
            report.peak = juce::jmax (report.peak, renderOne (random, true));
    }

    float renderOne (std::mt19937& random, bool playNotes)
    {
        const int frames = std::uniform_int_distribution<int> (1, maxBlock) (random);
        midi.clear();
        if (playNotes && std::uniform_int_distribution<int> (0, 3) (random) == 0)
        {
            const int note = std::uniform_int_distribution<int> (21, 108) (random);
            midi.addEvent (juce::MidiMessage::noteOn (inputChannel, note, 0.8f), 0);
            midi.addEvent (juce::MidiMessage::noteOff (inputChannel, note), frames - 1);
        }

        float peak = 0.0f;
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), storage.getNumChannels(), frames);
        block.clear();
        {
            const allocationcount::Scope allocations;
            processor.processBlock (block, midi);
            if (allocations.count() != 0)
                ++report.blocksThatAllocated;
        }

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < frames; ++i)
            {
                const float value = block.getSample (ch, i);
                if (! std::isfinite (value))
                    ++report.blocksNotFinite;
                peak = juce::jmax (peak, std::abs (value));
            }

        for (const auto meta : midi)
        {
            const auto message = meta.getMessage();
            if (message.getChannel() == inputChannel || ! (message.isNoteOn() || message.isNoteOff()))
                continue;
            auto& held = report.heldSequencerNotes[message.getChannel() * 128 + message.getNoteNumber()];
            held += message.isNoteOn() ? 1 : -1;
        }

        ++report.blocks;
        renderedFrames += frames;
        transport.frames += frames;
        return peak;
    }

    ORVELAudioProcessor& processor;
    Transport transport;
    juce::AudioBuffer<float> storage { 2, maxBlock }; // each block refers to its first frames
    juce::MidiBuffer midi;
    std::atomic<bool> running { false };
    std::thread thread;
};

// A thread that runs `body` with a generator of its own until stopFlag is set.
template <typename Body>
std::thread repeatUntil (std::atomic<bool>& stopFlag, unsigned seed, Body body)
{
    // The flag is captured by reference and must outlive the thread, while body is copied. The
    // flag is read only between two runs of body, so a join can take as long as one run, and the
    // caller has to do that join.
    return std::thread ([&stopFlag, seed, body]() mutable
    {
        std::mt19937 random (seed);
        while (! stopFlag)
            body (random);
    });
}

void publishRandomHarmony (companiontest::SharedStateWriter& state, companiontest::ScaleMessageWriter& message, std::mt19937& random)
{
    const int root = std::uniform_int_distribution<int> (0, 11) (random);
    const int family = std::uniform_int_distribution<int> (0, 6) (random);
    // Root, family and mask are drawn independently, so the mask may be empty or leave out the
    // root. The pitch list below can be empty too.
    const auto mask = (uint16_t) std::uniform_int_distribution<int> (0, 0xfff) (random);
    state.publish (root, family, root, mask, "Soak");

    if (std::uniform_int_distribution<int> (0, 3) (random) == 0)
    {
        std::vector<double> pitches;
        for (int i = std::uniform_int_distribution<int> (0, 12) (random); i > 0; --i)
            pitches.push_back (std::uniform_real_distribution<double> (-24.0, 36.0) (random));
        message.publish (companiontest::makeScaleMessage (pitches, std::uniform_real_distribution<double> (0.0, 12.0) (random)));
    }
}

void addSequencerTracks (ORVELAudioProcessor& p, std::mt19937& random)
{
    for (const auto& name : p.library.getSampleNamesInFolder ("Demo Plucks"))
    {
        SequencerTrack track;
        track.sampleName = name;
        track.startTime = std::uniform_real_distribution<double> (0.0, 8.0) (random);
        track.duration = std::uniform_real_distribution<double> (0.0, 1.0) (random);
        track.midiNote = std::uniform_int_distribution<int> (0, 127) (random);
        // Staying off the input channel is what lets renderOne tell the Sequencer's notes from the
        // ones it plays.
        track.midiChannel = std::uniform_int_distribution<int> (inputChannel + 1, 16) (random);
        p.sequencerEngine.addTrack (track);
    }
}

// One change the message thread makes.
void changeSomething (ORVELAudioProcessor& p, const juce::File& libraryRoot, std::mt19937& random)
{
    const juce::StringArray folders { "Demo Pads", "Demo Plucks", "Demo Keys" };
    const auto folder = folders[std::uniform_int_distribution<int> (0, folders.size() - 1) (random)];

    // Eight equally likely changes, with default standing for 7. The unload draws once more, which
    // makes it about one change in 32, so that the library stays filled for most of the run.
    switch (std::uniform_int_distribution<int> (0, 7) (random))
    {
        case 0:
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            p.setStateInformation (state.getData(), (int) state.getSize());
            break;
        }
        case 1: p.loadEmitterFolders (folders, 0, std::uniform_int_distribution<int> (1, EmitterEngine::numRows) (random)); break;
        case 2: p.library.loadFolder (libraryRoot.getChildFile (folder), folder);
                p.looperEngine.setPadFolder (std::uniform_int_distribution<int> (0, LooperEngine::numPads - 1) (random), folder); break;
        case 3: p.loadKeyboardFolder ("Demo Keys", libraryRoot.getFullPathName()); break;
        case 4: p.library.loadFolder (libraryRoot.getChildFile ("Demo Plucks"), "Demo Plucks"); addSequencerTracks (p, random); break;
        case 5: if (std::uniform_int_distribution<int> (0, 3) (random) == 0) p.unloadAllSamples(); break;
        // The editor is created, sized and destroyed without the message loop running in between,
        // so whatever it posted is handled after it has gone.
        case 6: { std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor()); editor->setSize (900, 700); break; }
        default: p.sequencerEngine.clearTracks(); break;
    }
}

void stopEverything (ORVELAudioProcessor& p)
{
    // Automation may have left the parameter at 0, so it goes to 1 first to make the 0 a real
    // change.
    for (const char* id : { ParameterIds::emitterAllPlaying, ParameterIds::looperAllPlaying, ParameterIds::sequencerPlaying })
        processortest::setParameter (p, id, 1.0f), processortest::setParameter (p, id, 0.0f);
}
} // namespace

TEST (ProcessorSoak, HoldsUpUnderEveryKindOfChangeAtOnce)
{
    statetest::TemporaryLibrary home;
    ASSERT_TRUE (DemoLibrary::write (home.root()));

    ORVELAudioProcessor p;
    p.prepareToPlay (sampleRate, maxBlock);
    processortest::setParameter (p, ParameterIds::seqMidiOutput, 1.0f);
    std::mt19937 random (20261226);

    // Emitter folder chains (one folder every 50 ms) report progress 0 first and their end last.
    // An editor takes the report over while it lives: it is handed back after every change.
    int chainsBegun = 0, chainsEnded = 0;
    const auto countChains = [&] (int done, int total)
    {
        chainsBegun += done == 0 ? 1 : 0;
        chainsEnded += done == total ? 1 : 0;
    };
    const auto chainsHaveEnded = [&] { return chainsEnded == chainsBegun; };
    p.onEmitterLoadProgress = countChains;

    // Warm up once (first loads fill caches that stay), then take the heap's measure.
    p.loadEmitterFolders ({ "Demo Pads", "Demo Plucks" }, 0, 2);
    p.loadKeyboardFolder ("Demo Keys", home.root().getFullPathName());
    ASSERT_TRUE (testpump::pumpUntil (chainsHaveEnded));
    p.unloadAllSamples();
    const auto heapBefore = heapInUse();

    Renderer renderer (p);
    renderer.start (1);

    std::atomic<bool> done { false };
    const auto& routedIds = ORVELAudioProcessor::routedParameterIds();
    auto automation = repeatUntil (done, 2, [&] (std::mt19937& r)
    {
        const auto& id = routedIds[std::uniform_int_distribution<int> (0, routedIds.size() - 1) (r)];
        if (id == ParameterIds::masterVolume)
            return;
        if (auto* param = p.apvts.getParameter (id))
            param->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (r));
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    });
    companiontest::SharedStateWriter state;
    companiontest::ScaleMessageWriter message;
    auto companion = repeatUntil (done, 3, [&] (std::mt19937& r)
    {
        publishRandomHarmony (state, message, r);
        std::this_thread::sleep_for (std::chrono::milliseconds (std::uniform_int_distribution<int> (1, 40) (r)));
    });

    // A busy machine renders less in the time: the changes go on until the audio is as long.
    int changes = 0;
    const auto soakFrames = (juce::int64) (soakSeconds() * sampleRate);
    for (const auto end = juce::Time::getMillisecondCounterHiRes() + soakSeconds() * 1000.0;
         juce::Time::getMillisecondCounterHiRes() < end || renderer.renderedFrames.load() < soakFrames; ++changes)
    {
        changeSomething (p, home.root(), random);
        p.onEmitterLoadProgress = countChains;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (std::uniform_int_distribution<int> (1, 60) (random));
    }

    done = true;
    automation.join();
    companion.join();
    renderer.stop();

    const auto& report = renderer.report;
    EXPECT_GT (changes, 20);
    EXPECT_EQ (report.blocksThatAllocated, 0) << "of " << report.blocks << " blocks";
    EXPECT_EQ (report.blocksNotFinite, 0);
    EXPECT_LT (report.peak, saneOutputPeak);

    // "Stop all" (followed on the processor's tick), then long enough for every exit, release and
    // one-shot to end.
    stopEverything (p);
    ASSERT_TRUE (testpump::pumpTimerTicks (ORVELAudioProcessor::tickIntervalMs));
    processortest::setParameter (p, ParameterIds::seqMidiOutput, 0.0f);
    renderer.renderQuietly (6.0, random);
    EXPECT_LT (renderer.renderQuietly (0.5, random), 1.0e-4f) << "something still sounds after stop all";
    for (int v = 0; v < VoicePool::numVoices; ++v)
        EXPECT_FALSE (p.emitterEngine.getPool().getVoice (v).isActive()) << "emitter voice " << v;

    for (const auto& [key, held] : report.heldSequencerNotes)
        EXPECT_EQ (held, 0) << "channel " << key / 128 << " note " << key % 128;

    // Every chain ends, so no delayed call loads a folder after the unload.
    ASSERT_TRUE (testpump::pumpUntil (chainsHaveEnded));
    p.unloadAllSamples();
    p.sequencerEngine.clearTracks();
    ASSERT_TRUE (testpump::pumpTimerTicks (ORVELAudioProcessor::tickIntervalMs));
    if (heapIsMeasurable)
    {
        EXPECT_LT (heapInUse() - heapBefore, heapMarginBytes) << "heap before " << heapBefore << ", after " << heapInUse();
    }
}
