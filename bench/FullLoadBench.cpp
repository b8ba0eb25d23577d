#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "CompanionWriter.h"
#include "PlayingHost.h"
#include "TestFiles.h"
#include "processor/ORVELAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <vector>

// Every module at its limits at once through the real processor at 48 kHz: 88 Emitter rows filling
// their 512-voice pool, 512 Sequencer tracks sounding, 12 Looper pads at +12 semitones with full
// softening, each crossfading between its two samples (24 voices), and the Keyboard at 64 voices
// with 32 new notes every block. The harmony comes from the companion's blocks (the test names of
// this program) and either stays or changes every 2 s or 0.5 s, so that every voice glides.
// BM_FullLoadExits turns exit modes on and changes the harmony every 2 s between one that every
// sample fits and one that none fits, so that every Emitter, Sequencer and Looper voice leaves at
// once and comes back with the next fitting harmony (the Sequencer's timeline then loops every 4 s).
// Each repetition renders 12 s of audio after 2 s that fill the pools and reports the block time
// over the block's real-time length as median, 99th percentile and worst, and the allocations
// made inside processBlock (which must be 0).
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numRows = EmitterEngine::numRows;
constexpr int numPads = LooperEngine::numPads;
constexpr int numTracks = SequencerEngine::maxPlayingTracks;
constexpr int keyboardVoices = 64;
constexpr int keysPerBlock = 32;
constexpr int numTones = 8;
constexpr double warmUpSeconds = 2.0;
constexpr double measuredSeconds = 12.0;
// Seconds between a harmony that fits and one that does not, when the voices leave.
constexpr double leavingChangeSeconds = 2.0;

// The library on disk, written once: "Tones" (8 long stereo triads for the Emitter and the
// Sequencer), "Pad0".."Pad11" (two takes each, pitch class C), "TriadPad0".."TriadPad11" (the same
// takes as C major triads, which a harmony can leave) and "Keys" (one sample per octave).
struct FullLoadLibrary
{
    FullLoadLibrary()
    {
        juce::Random random (11);
        const auto noise = [&] (float level) { return [&random, level] (int, int) { return level * (random.nextFloat() - 0.5f); }; };

        std::vector<std::pair<juce::String, std::vector<int>>> tones;
        for (int i = 0; i < numTones; ++i)
        {
            const auto name = "tone" + juce::String (i) + ".wav";
            testfiles::writeAudioFile (root().getChildFile ("Tones").getChildFile (name), sampleRate, 2, (int) (16 * sampleRate),
                                       noise (0.2f), 24);
            tones.push_back ({ name, { 0, 4, 7 } });
        }
        describe ("Tones", tones);

        for (const bool triads : { false, true })
            for (int pad = 0; pad < numPads; ++pad)
            {
                std::vector<std::pair<juce::String, std::vector<int>>> takes;
                for (int take = 0; take < 2; ++take)
                {
                    const auto name = "take" + juce::String (pad) + "_" + juce::String (take) + ".wav";
                    testfiles::writeAudioFile (root().getChildFile (padFolder (pad, triads)).getChildFile (name), sampleRate, 2,
                                               (int) (3 * sampleRate), noise (0.3f), 24);
                    takes.push_back ({ name, triads ? std::vector<int> { 0, 4, 7 } : std::vector<int> { 0 } });
                }
                describe (padFolder (pad, triads), takes);
            }

        std::vector<std::pair<juce::String, std::vector<int>>> keys;
        for (int octave = 0; octave < 8; ++octave)
        {
            const auto name = "Keys C" + juce::String (octave) + ".wav";
            testfiles::writeAudioFile (root().getChildFile ("Keys").getChildFile (name), sampleRate, 2, (int) (4 * sampleRate),
                                       noise (0.2f), 24);
            keys.push_back ({ name, { 0 } });
        }
        describe ("Keys", keys);
    }

    static juce::String padFolder (int pad, bool triads) { return (triads ? "TriadPad" : "Pad") + juce::String (pad); }
    const juce::File& root() const { return temp.get(); }

    void describe (const juce::String& folder, const std::vector<std::pair<juce::String, std::vector<int>>>& samples) const
    {
        auto* description = new juce::DynamicObject();
        for (const auto& [name, pitchClasses] : samples)
        {
            juce::Array<juce::var> pcs;
            for (int pc : pitchClasses)
                pcs.add (pc);
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("pitch_classes", pcs);
            description->setProperty (name, juce::var (entry));
        }
        root().getChildFile (folder).getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (description)));
    }

    testfiles::TempFolder temp;
};

const FullLoadLibrary& fullLoadLibrary()
{
    static const FullLoadLibrary library;
    return library;
}

void setParameter (ORVELAudioProcessor& p, const juce::String& id, float plainValue)
{
    if (auto* param = p.apvts.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

uint16_t chordMask (int root, int third, int fifth)
{
    return (uint16_t) ((1 << root) | (1 << ((root + third) % 12)) | (1 << ((root + fifth) % 12)));
}

// A major scale and its tonic triad on each root of the circle of fifths in turn: every sample
// fits each of them at a new transposition.
void publishHarmony (companiontest::SharedStateWriter& companion, int change)
{
    const int root = (7 * change) % 12;
    companion.publish (root, 1, root, chordMask (root, 4, 7), "");
}

// Even changes as publishHarmony (on the roots in turn); odd ones a whole-tone scale and chord,
// which hold no fifth, so that no sample of the library fits them.
void publishHarmonyOrNone (companiontest::SharedStateWriter& companion, int change)
{
    constexpr int wholeTone = 6;
    if (change % 2 == 0)
        publishHarmony (companion, change / 2);
    else
        companion.publish (change % 12, wholeTone, change % 12, chordMask (change % 12, 2, 4), "");
}

// Exit modes as bits: 1 stutter, 2 filter, 4 doppler; 0 none.
ExitModes exitModesFromBits (int bits)
{
    return { (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0 };
}

struct FullLoadRig
{
    FullLoadRig (int blockSize, ExitModes exits)
    {
        const bool leaves = exits.any();
        setParameter (p, ParameterIds::exitStutter, exits.stutter ? 1.0f : 0.0f);
        setParameter (p, ParameterIds::exitFilter, exits.filter ? 1.0f : 0.0f);
        setParameter (p, ParameterIds::exitDoppler, exits.doppler ? 1.0f : 0.0f);
        const auto& lib = fullLoadLibrary();
        setParameter (p, ParameterIds::keyboardTuneSamples, 0.0f);
        setParameter (p, ParameterIds::keyboardMaxVoices, (float) keyboardVoices);
        setParameter (p, ParameterIds::midiKeyboardTarget, 2.0f);
        p.setPlayHead (&head);
        p.prepareToPlay (sampleRate, blockSize);
        buffer.setSize (2, blockSize);

        loaded = p.library.loadFolder (lib.root().getChildFile ("Tones"), "Tones");
        for (int pad = 0; pad < numPads; ++pad)
        {
            const auto folder = FullLoadLibrary::padFolder (pad, leaves);
            loaded = p.library.loadFolder (lib.root().getChildFile (folder), folder) && loaded;
        }
        loaded = p.loadKeyboardFolder ("Keys", lib.root().getFullPathName()) && loaded;

        for (int row = 0; row < numRows; ++row)
        {
            p.emitterEngine.setRowFolder (row, "Tones");
            setParameter (p, ParameterIds::emitter (row, ParameterIds::Emitter::playing), 1.0f);
        }

        // The tracks start one after another over the first two seconds and sound to the end (or,
        // when the voices leave, until they do).
        for (int t = 0; t < numTracks; ++t)
        {
            SequencerTrack track;
            track.sampleName = "tone" + juce::String (t % numTones);
            track.folder = "Tones";
            track.startTime = warmUpSeconds * t / numTracks;
            track.duration = 0.5;
            p.sequencerEngine.addTrack (track);
        }
        p.sequencerEngine.setLength (leaves ? 2.0 * leavingChangeSeconds : 60.0);
        setParameter (p, ParameterIds::sequencerPlaying, 1.0f);

        // Step 7 of the scale is +12 semitones for a sample of pitch class C, step 3 for a C major triad (the
        // scale holds three major triads an octave).
        for (int pad = 0; pad < numPads; ++pad)
        {
            p.looperEngine.setPadFolder (pad, FullLoadLibrary::padFolder (pad, leaves));
            setParameter (p, ParameterIds::pad (pad, ParameterIds::Pad::noteSource), 0.0f);
            setParameter (p, ParameterIds::pad (pad, ParameterIds::Pad::step), leaves ? 3.0f : 7.0f);
            setParameter (p, ParameterIds::pad (pad, ParameterIds::Pad::playing), 1.0f);
        }

        // Three sets of 32 keys in turn: each block's notes take the place of the oldest 32 held.
        for (int set = 0; set < 3; ++set)
            for (int i = 0; i < keysPerBlock; ++i)
                keyNotes[(size_t) set].addEvent (juce::MidiMessage::noteOn (1, 16 + set * keysPerBlock + i, (juce::uint8) 100), 0);
        midi.ensureSize (16384);
    }

    ~FullLoadRig() { p.setPlayHead (nullptr); }

    // One block as the host renders it; returns its time in seconds.
    double renderBlock (int& allocations)
    {
        // Each pad changes its take every 150 ms (a 200 ms crossfade), the pads staggered.
        const int framesPerSwitch = (int) (0.15 * sampleRate);
        for (int pad = 0; pad < numPads; ++pad)
        {
            const int64_t shifted = frame + pad * framesPerSwitch / numPads;
            if (shifted / framesPerSwitch != (shifted + buffer.getNumSamples()) / framesPerSwitch)
                p.looperEngine.selectSample (pad, (int) ((shifted / framesPerSwitch) % 2));
        }

        midi.clear();
        midi.addEvents (keyNotes[(size_t) (blockIndex++ % 3)], 0, -1, 0);

        const auto start = std::chrono::steady_clock::now();
        {
            allocationcount::Scope counter;
            p.processBlock (buffer, midi);
            allocations += counter.count();
        }
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        frame += buffer.getNumSamples();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        return seconds;
    }

    // Pool voices (Emitter and Sequencer) that sound, or that are leaving through an exit.
    int countPoolVoices (bool onlyExiting) const
    {
        int count = 0;
        for (const auto* pool : { &p.emitterEngine.getPool(), &p.sequencerEngine.getPool() })
            for (int i = 0; i < VoicePool::numVoices; ++i)
                count += pool->getVoice (i).isActive() && (! onlyExiting || pool->getVoice (i).isExiting()) ? 1 : 0;
        return count;
    }

    PlayingHost head;
    ORVELAudioProcessor p;
    juce::AudioBuffer<float> buffer;
    bool loaded = false;
    std::array<juce::MidiBuffer, 3> keyNotes;
    juce::MidiBuffer midi;
    int64_t frame = 0;
    int blockIndex = 0;
};

// Renders with the harmony changing every changeSeconds (0: it stays), through `publish`; with
// exit modes on, also reports how many pool voices were leaving in the block after a change,
// on average over the changes that no sample fits.
void runFullLoad (benchmark::State& state, int blockSize, double changeSeconds, ExitModes exits)
{
    const double blockSeconds = blockSize / sampleRate;
    const int blocksPerChange = changeSeconds > 0.0 ? juce::roundToInt (changeSeconds / blockSeconds) : 0;
    const int warmUpBlocks = (int) (warmUpSeconds / blockSeconds);
    const int measuredBlocks = (int) (measuredSeconds / blockSeconds);
    const auto publish = exits.any() ? publishHarmonyOrNone : publishHarmony;

    companiontest::SharedStateWriter companion;
    if (! companion.isOpen())
    {
        state.SkipWithError ("no companion block");
        return;
    }

    std::vector<double> times ((size_t) measuredBlocks);
    double median = 0.0, p99 = 0.0, worst = 0.0;
    int allocations = 0, sounding = 0, leaving = 0, leavingChanges = 0;

    for (auto _ : state)
    {
        FullLoadRig rig (blockSize, exits);
        if (! rig.loaded)
        {
            state.SkipWithError ("the library did not load");
            break;
        }
        int change = 0;
        publish (companion, change);
        rig.p.companionLink.awaitNextRead();

        int warmUpAllocations = 0;
        for (int b = 0; b < warmUpBlocks; ++b)
            rig.renderBlock (warmUpAllocations);
        sounding = rig.countPoolVoices (false);

        double total = 0.0;
        for (int b = 0; b < measuredBlocks; ++b)
        {
            const bool changes = blocksPerChange > 0 && b % blocksPerChange == 0;
            if (changes)
            {
                publish (companion, ++change);
                rig.p.companionLink.awaitNextRead();
            }
            times[(size_t) b] = rig.renderBlock (allocations);
            total += times[(size_t) b];
            if (changes && exits.any() && change % 2 == 1)
            {
                leaving += rig.countPoolVoices (true);
                ++leavingChanges;
            }
        }
        state.SetIterationTime (total);

        std::sort (times.begin(), times.end());
        median = times[times.size() / 2] / blockSeconds;
        p99 = times[(size_t) (0.99 * (double) (times.size() - 1))] / blockSeconds;
        worst = times.back() / blockSeconds;
    }

    state.counters["median"] = median;
    state.counters["p99"] = p99;
    state.counters["worst"] = worst;
    state.counters["allocations"] = allocations;
    state.counters["pool_voices"] = sounding;
    if (exits.any())
        state.counters["leaving_voices"] = leavingChanges > 0 ? (double) leaving / leavingChanges : 0.0;
    companion.reset();
}

// Argument 0: the block size; argument 1: milliseconds between chord changes (0: the harmony stays).
void BM_FullLoad (benchmark::State& state)
{
    runFullLoad (state, (int) state.range (0), (double) state.range (1) / 1000.0, {});
}

// Argument 0: the block size; argument 1: the exit modes as bits (1 stutter, 2 filter, 4 doppler).
void BM_FullLoadExits (benchmark::State& state)
{
    runFullLoad (state, (int) state.range (0), leavingChangeSeconds, exitModesFromBits ((int) state.range (1)));
}
} // namespace

BENCHMARK (BM_FullLoad)
    ->ArgNames ({ "block", "change_ms" })
    ->ArgsProduct ({ { 64, 256, 1024 }, { 0, 2000, 500 } })
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

BENCHMARK (BM_FullLoadExits)
    ->ArgNames ({ "block", "exits" })
    ->ArgsProduct ({ { 64, 256, 1024 }, { 1, 2, 4, 7 } })
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
