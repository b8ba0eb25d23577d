#include <gtest/gtest.h>
#include "StateTestSupport.h"

#include <atomic>
#include <thread>

using namespace statetest;

namespace
{
constexpr int blockSize = 256;
constexpr int numRows = EmitterEngine::numRows;
constexpr int numPads = LooperEngine::numPads;
constexpr int lowestRowKey = 21; // auto-assign: key 21 plays row 0

// A host's audio thread: renders blocks until told to stop, playing a note for every emitter row
// in each block while asked to, and keeping the loudest value heard while asked to.
struct RenderThread
{
    explicit RenderThread (ORVELAudioProcessor& processor) : p (processor)
    {
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);
            while (! done.load())
            {
                midi.clear();
                if (playNotes.load())
                    for (int row = 0; row < numRows; ++row)
                        midi.addEvent (juce::MidiMessage::noteOn (1, lowestRowKey + row, (juce::uint8) 100), 0);
                p.processBlock (buffer, midi);
                if (measuring.load())
                    loudest.store (juce::jmax (loudest.load(), buffer.getMagnitude (0, blockSize)));
                std::this_thread::sleep_for (std::chrono::microseconds (pauseMicroseconds.load()));
            }
        });
    }

    ~RenderThread()
    {
        done = true;
        thread.join();
    }

    void waitBlocks (int count) const
    {
        const auto target = p.blockCount.load() + (decltype (p.blockCount.load())) count;
        while (p.blockCount.load() < target)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ORVELAudioProcessor& p;
    std::atomic<bool> done { false }, playNotes { false }, measuring { false };
    std::atomic<float> loudest { 0.0f };
    std::atomic<int> pauseMicroseconds { 200 };   // between blocks
    std::thread thread;
};
// An eight-second sample in folder "Long", on every emitter row; the rows play on their keys
// (auto-assign), the companion link is off.
void playEveryRowFromOneFolder (const TemporaryLibrary& library, ORVELAudioProcessor& p)
{
    library.addFolder ("Long", { { "long.wav", { 0 } } });
    TemporaryLibrary::writeTone (library.root().getChildFile ("Long").getChildFile ("long.wav"), 0.25f, 48000 * 8);

    setPlainValue (p, "syncToLodestar", 0.0f);
    p.prepareToPlay (48000.0, blockSize);
    p.library.loadFolder (library.root().getChildFile ("Long"), "Long");
    for (int row = 0; row < numRows; ++row)
        p.emitterEngine.setRowFolder (row, "Long");
    setPlainValue (p, "emitter_autoAssign", 1.0f);
}
} // namespace

// A saved state restored while audio runs touches every row (volume, glide, rhythm, mode and
// folder), every pad and the Sequencer; the stops and cuts that end the restore are never lost
// behind those changes: after the exit time all is silent, however full the hand-overs were.
TEST (RestoreWhileRendering, EverythingIsSilentWithinTheExitTimeAfterARestoreThatTouchesEveryRow)
{
    TemporaryLibrary library;
    ORVELAudioProcessor p;
    playEveryRowFromOneFolder (library, p);
    setPlainValue (p, "midi_keyboardTarget", 0.0f);
    setPlainValue (p, "exit_duration", 50.0f);
    setPlainValue (p, "gracefulStop", 1.0f);
    p.looperEngine.setPadFolder (0, "Long");

    SequencerTrack track;
    track.sampleName = "long";
    track.duration = 8.0;
    p.sequencerEngine.addTrack (track);
    runBlocks (p);
    const auto saved = savedXml (p);
    ASSERT_NE (saved, nullptr);

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        SCOPED_TRACE (attempt);
        RenderThread audio (p);

        // Every row sounds (the pool fills up), a pad and the timeline play, and every row and
        // pad setting now differs from the saved one.
        setPlainValue (p, "looper_pad_0_playing", 1.0f);
        setPlainValue (p, "sequencer_playing", 1.0f);
        audio.playNotes = true;
        audio.waitBlocks (20);
        for (int row = 0; row < numRows; ++row)
            for (const auto& [key, value] : { std::pair { "volume", 0.3f + 0.005f * (float) row }, std::pair { "glide", 200.0f },
                                              std::pair { "mode", 0.0f }, std::pair { "rhythm", 3.0f } })
                setPlainValue (p, "emitter_" + juce::String (row) + "_" + key, value);
        for (int pad = 0; pad < numPads; ++pad)
            setPlainValue (p, "looper_pad" + juce::String (pad) + "_volume", 0.4f);
        audio.waitBlocks (4);
        ASSERT_GT (p.emitterEngine.getPool().countVoicesWithTag (numRows - 1), 0);
        audio.playNotes = false;
        audio.waitBlocks (2); // no block with notes still in flight

        // A host with long blocks: the restore runs between two of them.
        audio.pauseMicroseconds = 50000;
        restore (p, *saved);
        audio.pauseMicroseconds = 200;

        // The exit time (50 ms, 10 blocks) and two blocks for the hand-over, then silence.
        audio.waitBlocks (12);
        audio.loudest = 0.0f;
        audio.measuring = true;
        audio.waitBlocks (20);
        EXPECT_EQ (audio.loudest.load(), 0.0f);
        EXPECT_FALSE (p.looperEngine.isPadPlaying (0));
        EXPECT_FALSE (p.sequencerEngine.isPlaying());
        for (int row = 0; row < numRows; ++row)
            ASSERT_EQ (p.emitterEngine.getPool().countVoicesWithTag (row), 0) << "row " << row;
    }
}

// "emitter_allPlaying" and "looper_allPlaying" switched on and off, over and over, while audio
// runs: the last switch always holds, and with graceful stop off every particle and pad falls
// silent within the exit time once they are off.
TEST (RestoreWhileRendering, AllPlayingSwitchesFlippedInABurstEndWhereTheLastOneLeftThem)
{
    TemporaryLibrary library;
    ORVELAudioProcessor p;
    playEveryRowFromOneFolder (library, p);
    for (int pad = 0; pad < numPads; ++pad)
        p.looperEngine.setPadFolder (pad, "Long");
    setPlainValue (p, "exit_duration", 50.0f);
    setPlainValue (p, "gracefulStop", 0.0f);

    RenderThread audio (p);
    for (const bool lastOn : { true, false, true, false })
    {
        SCOPED_TRACE (lastOn);
        audio.playNotes = lastOn;
        audio.waitBlocks (2);
        for (int flip = 0; flip < 200; ++flip)
        {
            const bool on = (flip % 2 == 1) == lastOn;
            setPlainValue (p, "emitter_allPlaying", on ? 1.0f : 0.0f);
            setPlainValue (p, "looper_allPlaying", on ? 1.0f : 0.0f);
        }
        audio.waitBlocks (14);

        for (int pad = 0; pad < numPads; ++pad)
            EXPECT_EQ (p.looperEngine.isPadPlaying (pad), lastOn) << "pad " << pad;
        for (int row = 0; row < numRows; ++row)
            EXPECT_EQ (p.emitterEngine.isRowPlaying (row), lastOn) << "row " << row;

        if (! lastOn)
        {
            audio.loudest = 0.0f;
            audio.measuring = true;
            audio.waitBlocks (10);
            audio.measuring = false;
            EXPECT_EQ (audio.loudest.load(), 0.0f);
        }
        else
        {
            EXPECT_TRUE (p.looperEngine.getCurrentVoice (numPads - 1)->isActive());
        }
    }
}
