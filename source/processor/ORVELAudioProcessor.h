#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include "library/HarmonyPitches.h"
#include "library/SampleLibrary.h"
#include "engines/EmitterEngine.h"
#include "engines/LooperEngine.h"
#include "engines/SequencerEngine.h"
#include "engines/KeyboardEngine.h"
#include "processor/HarmonyBuilding.h"
#include "processor/CompanionLink.h"
#include "processor/HarmonyLink.h"
#include "processor/LockedString.h"
#include "processor/MessageThreadHold.h"
#include "processor/ParameterTable.h"

// The plug-in processor: owns the parameter tree, the sample library, the four engines and the
// companion link. Threads: construction, destruction, the timers and every public method not marked
// otherwise run on the message thread; processBlock on the audio thread; parameterChanged on
// whichever thread sets a parameter; prepareToPlay / releaseResources never while processBlock runs.
class ORVELAudioProcessor : public juce::AudioProcessor,
                            public juce::AudioProcessorValueTreeState::Listener
{
public:
    ORVELAudioProcessor();
    ~ORVELAudioProcessor() override;

    const juce::String getName() const override { return "Orvel"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 2.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // A VST3 host needs a named program; "Default" names the only one.
    const juce::String getProgramName (int index) override { return index == 0 ? "Default" : juce::String(); }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Any thread that sets a parameter; takes no lock, never waits and allocates nothing.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The message-thread tick: learned notes, "all playing" requests, shown transpositions and
    // keyboard reloads.
    static constexpr int tickIntervalMs = 100;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    // The ids the processor listens to, in registration order.
    static const juce::StringArray& routedParameterIds();

    // Message thread: stops audio work for two blocks, then empties the engines and the library.
    // The rows, pads and the Keyboard keep their folders, with nothing loaded.
    void unloadAllSamples();
    // Message thread, before the library location changes: each pad that has samples keeps the
    // entry a save under samplesRoot writes now, saved again as it is while its folder has nothing
    // loaded.
    void keepPadEntries (const juce::File& samplesRoot);
    // Message thread: writes a MIDI-learned neutral note into its parameter.
    void writeLearnedNeutralNote();

    // Message thread: the open pages show the processor's values again at the editor's next tick.
    // For changes the pages do not make themselves: a restored state, an emptied library, folders
    // loaded or unloaded by the processor.
    void refreshPages() noexcept { ++pageRefreshCount; }
    // Message thread: tells the host that state outside the parameters changed (its project is
    // then unsaved); nothing while a state is being restored.
    void notifyNonParameterStateChanged();

    // Companion link: pollHarmonyLink on the audio thread takes what the link thread last read of
    // the companion's blocks; getChordName from any thread.
    void pollHarmonyLink();
    juce::String getChordName() const;

    // Rebuilds the scale and chord from the shared copies and the active scale message and pushes
    // each list into every engine when it changed (always with force). Audio thread from the poll;
    // prepareToPlay while processing is stopped. Allocates nothing itself.
    void updateHarmony (bool force);
    void applyHarmony (const HarmonyPitches& scale, const HarmonyPitches& chord, bool force);
    // The shared scale and chord as pitch classes (the on-screen keyboard); any thread.
    std::vector<int> getScalePitchClasses() const;
    std::vector<int> getChordPitchClasses() const;

    // Keyboard folder and root corrections, message thread. loadKeyboardFolder maps the folder
    // `name` (one path component) below `root` and installs the map (an empty name clears the
    // Keyboard); true when the map has a zone. setKeyboardMapping rebuilds with a new mode and octave
    // shift. shiftSampleRoot moves a sample's root (written to the folder's key-map file, or kept for
    // the session with a status text); resetSampleRoot removes it from the file. A folder name kept
    // without a map (unreachable at a restore, or the library emptied) is not loaded: nothing
    // rebuilds or corrects it until it is chosen again.
    bool loadKeyboardFolder (const juce::String& name, const juce::String& root);
    bool keyboardFolderLoaded() const;
    void setKeyboardMapping (int mapMode, int octaveShift);
    bool shiftSampleRoot (const juce::String& sampleName, int semitones);
    bool resetSampleRoot (const juce::String& sampleName);
    static int mapModeFromString (const juce::String& text);
    static juce::String mapModeToString (int mapMode);

    // Saved state, message thread (the state calls take the message-manager lock). restoreFromXml
    // ignores XML whose root is not "ORVELParams"; folders are names below samplesRoot.
    void restoreFromXml (const juce::XmlElement& xml, const juce::File& samplesRoot);
    void readModuleSettings (const juce::XmlElement& xml, const juce::File& samplesRoot);
    void writeModuleSettings (juce::XmlElement& xml, const juce::File& samplesRoot);
    static bool isTransportParameter (const juce::String& parameterID);
    // The path relative to samplesRoot for a file inside it, else the full path.
    static juce::String pathForState (const juce::File& file, const juce::File& samplesRoot);

    // Emitter folders, message thread. removeEmitter shifts the later rows up and refills row 87
    // from the one-shot folders; loadEmitterFolders loads folders[first..end) one every 50 ms.
    void removeEmitter (int index);
    void loadEmitterFolders (const juce::StringArray& folders, int first, int end);

    // Re-applies the routed parameters from their current raw values, as the parameter table marks
    // them for preparation: in listener order, the exit, glide-curve and fade-in set last.
    void reapplyRoutedParameters();

    // The appliers of the routing (any thread that sets a parameter, and preparation):
    // one Emitter row value by key, the Emitter set, one pad value by key, a pad's step / control /
    // neutral / channel, one Keyboard value, and the exit, glide-curve and fade-in settings of
    // every engine. The forms taking a key or id text look it up without allocating.
    void applyEmitterParameter (int emitter, ParameterIds::Emitter key, float value);
    void applyEmitterParameter (int emitter, const juce::String& key, float value);
    void applyEmitterParameters();
    void applyPadParameter (int pad, ParameterIds::Pad key, float value);
    void applyPadParameters (int pad);
    void applyKeyboardParameter (ParameterRoute route, float value);
    void applyKeyboardParameter (const juce::String& parameterID, float value);
    void applyExitAndGlideParameters();

    class LearnWriter : public juce::Timer
    {
    public:
        explicit LearnWriter (ORVELAudioProcessor* p) : owner (p) {}
        void timerCallback() override;
    private:
        ORVELAudioProcessor* owner;
    };

    //==============================================================================================
    // Held from the start of construction to the end of the constructor, and from the start of the
    // destructor until every member is gone (it is the first member), when a host's thread does
    // either: the parameter tree starts its message-thread timer while it is being built.
    MessageThreadHold messageThreadHold;

    std::function<void()> onEmittersChanged;
    std::function<void (int done, int total)> onEmitterLoadProgress;

    juce::AudioProcessorValueTreeState apvts;
    std::vector<std::atomic<float>*> rawValues;   // by host index, taken once at construction
    // The flag every pad's (row's) transport parameter waits to take from its "all playing" switch,
    // 1 or 0, or -1 when none waits.
    std::atomic<int> wantedPadFlags { -1 }, wantedRowFlags { -1 };
    std::atomic<float>* keyboardTargetValue = nullptr;
    std::atomic<float>* masterVolumeValue = nullptr;
    juce::MidiBuffer emptyMidi;
    juce::MidiBuffer filteredMidi;
    int lastKeyboardTarget = 0;

    std::atomic<int> sharedRoot { 0 };
    std::atomic<int> sharedScaleFamily { 1 };
    std::atomic<int> sharedChordRoot { 0 };
    std::atomic<uint16_t> sharedChordMask { 0 };
    char sharedChordName[32] {};           // written byte-wise under chordNameSequence; read it with getChordName
    std::atomic<int> chordNameSequence { 0 };
    std::atomic<int> harmonyChangeCount { 0 };
    // Raised by refreshPages; the editor's timer follows it.
    std::atomic<int> pageRefreshCount { 0 };
    bool restoringState = false;   // message thread, inside restoreFromXml
    std::atomic<bool> syncEnabled { true };
    uint64_t lastSharedSequence = 0;
    // The link thread (started by prepareToPlay) and the audio thread's copy of what it read.
    CompanionLink companionLink { syncEnabled };
    CompanionSnapshot companionCopy;
    uint64_t companionCopyVersion = 0;
    LearnWriter learnWriter { this };
    int lastLearnCounter = 0;
    ScaleMessagePayload scaleMessagePayload;
    uint64_t lastMessageSequence = 0;
    bool messageActive = false;
    // The lists last pushed to the engines, and the ones being built; all with room for any scale.
    HarmonyPitches cachedScale = makeHarmonyList(), cachedChord = makeHarmonyList();
    HarmonyPitches builtScale = makeHarmonyList(), builtChord = makeHarmonyList();

    SampleLibrary library;
    EmitterEngine emitterEngine { library };
    LooperEngine looperEngine { library };
    SequencerEngine sequencerEngine { library };
    KeyboardEngine keyboardEngine;

    LockedString keyboardFolderName, keyboardFolderPath;
    int keyboardOctaveShift = 0;
    int keyboardMapMode = 0;
    std::atomic<int> keyboardMapVersion { 0 };
    std::atomic<bool> keyboardTuneSamples { true };
    std::atomic<bool> keyboardReloadPending { false };
    std::map<juce::String, double> sessionSampleRoots;
    // The outcome of the last root correction that could not be written, and its sample.
    juce::String tuningStatus, tuningStatusSample;

    double bpm = 120.0;
    bool hostIsPlaying = false;
    int expandedEmitter = -1;
    int padCount = 4;
    int autoPopulateCursor = 0;
    // The pad samples of the last restore and the block count it ended at: until the audio thread
    // has run a block, the Looper still shows the samples it had before, so a save writes these.
    std::array<juce::String, LooperEngine::numPads> restoredPadSamples;
    uint64_t blockCountAtRestore = 0;
    // The "Pad" entries of pads that could load nothing of their folder (restored so, or kept by
    // keepPadEntries): saved again as they came while the pad keeps that folder with nothing in it.
    std::array<std::unique_ptr<juce::XmlElement>, LooperEngine::numPads> unloadedPadStates;

    std::atomic<bool> suspended { false };
    std::atomic<uint64_t> blockCount { 0 };

    // Sized by prepareToPlay; a longer host block renders in chunks of their length.
    juce::AudioBuffer<float> emitterBuffer, looperBuffer, sequencerBuffer, keyboardBuffer;
    juce::MidiBuffer sequencerMidiOut;
    // The copies of the host MIDI (the modules' copy without a learned note, and one chunk's
    // events) have room for the largest block a host sends in practice. A block that holds more
    // reaches the modules uncopied: it arms no learn capture, and a chunk takes what fits.
    static constexpr int hostMidiReserveBytes = 65536;
    juce::MidiBuffer chunkMidi;

private:
    void registerParameterListeners();
    // Renders the four modules over host frames [offset, offset + length), at most the scratch
    // buffers' length, and mixes them in; the Sequencer's MIDI joins the host MIDI.
    void renderModules (juce::AudioBuffer<float>& host, juce::MidiBuffer& hostMidi, int offset, int length,
                        const juce::MidiBuffer& moduleMidi, int target, float gain);

    // One value through the route the table gives its parameter; any thread, as parameterChanged.
    void routeParameter (const ParameterEntry& entry, float value);
    // Transport of one pad or emitter row, when the flag differs from the engine's; any thread.
    void setPadPlaying (int pad, bool on);
    void setRowPlaying (int row, bool on);
    // Message thread (the 100 ms timer): the member flags of an "all playing" switch that changed
    // on another thread follow it.
    void followAllPlayingRequests();
    // The raw value of the parameter at a host index, null for none; any thread.
    std::atomic<float>* rawParameterValue (int hostIndex) const noexcept;
    void followAllPlaying (std::atomic<int>& request, ParameterRoute memberRoute, bool on);
    void setMemberFlags (ParameterRoute memberRoute, bool on);
    void reapplyParameters (bool (*routeFilter) (ParameterRoute));
    // Calls `set` with each of the four engines.
    template <typename Setter>
    void forEachEngine (Setter&& set);
    // Message thread: drops the Keyboard's hand-set roots and their status (they belong to one folder).
    void forgetSampleRoots();

    JUCE_DECLARE_WEAK_REFERENCEABLE (ORVELAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ORVELAudioProcessor)
};
