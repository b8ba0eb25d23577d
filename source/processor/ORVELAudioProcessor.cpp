#include "processor/ORVELAudioProcessor.h"
#include "ui/pages/ORVELAudioProcessorEditor.h"

namespace
{
// Every parameter the processor listens to, in registration order.
juce::StringArray makeRoutedParameterIds()
{
    juce::StringArray ids { "masterVolume", "globalTranspose", "syncToLodestar", "gracefulStop",
                            "emitter_rhythmKnob", "looper_glide", "looper_step", "looper_stepReturn",
                            "looper_stepVelGlide", "looper_masterControl", "looper_masterNeutral",
                            "looper_masterSource", "looper_bendRange", "looper_soften", "looper_masterChannel",
                            "looper_masterVolume", "seq_volume", "seq_portamento", "seq_midiOutput",
                            "exit_stutter", "exit_filter", "exit_doppler", "exit_duration", "fade_in",
                            "glide_type" };

    for (int i = 0; i < 12; ++i)
        for (auto* name : { "volume", "noteSource", "step", "control", "neutral", "channel" })
            ids.add ("looper_pad" + juce::String (i) + "_" + name);

    for (int i = 0; i < 88; ++i)
        for (auto* name : { "volume", "humanize", "maxParticles", "mode", "rhythm", "glide", "midiNote" })
            ids.add ("emitter_" + juce::String (i) + "_" + name);

    for (int i = 0; i < 12; ++i)
        ids.add ("looper_pad_" + juce::String (i) + "_playing");
    ids.add ("looper_allPlaying");

    for (int i = 0; i < 88; ++i)
        ids.add ("emitter_" + juce::String (i) + "_playing");

    ids.addArray ({ "emitter_allPlaying", "emitter_autoAssign", "sequencer_playing",
                    "keyboard_volume", "keyboard_glide", "keyboard_noteSource", "keyboard_release",
                    "keyboard_velSens", "keyboard_maxVoices", "keyboard_bendRange", "keyboard_oneShot",
                    "keyboard_correction", "keyboard_tuneSamples" });
    return ids;
}
} // namespace

const juce::StringArray& ORVELAudioProcessor::routedParameterIds()
{
    static const juce::StringArray ids = makeRoutedParameterIds();
    return ids;
}

ORVELAudioProcessor::ORVELAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "ORVELParams", createParameterLayout())
{
    keyboardTargetValue = apvts.getRawParameterValue ("midi_keyboardTarget");
    masterVolumeValue = apvts.getRawParameterValue ("masterVolume");

    scaleMessageMapping.open();
    scaleMessageOpen = false;

    registerParameterListeners();
    learnWriter.startTimer (100);
}

ORVELAudioProcessor::~ORVELAudioProcessor()
{
    // The timers and the delayed folder loads may run on JUCE's own message thread (VST3 on
    // Linux): stop the timers and cut the weak references before anything they touch goes away.
    auto detachFromMessageThread = [this]
    {
        learnWriter.stopTimer();
        scaleMessageOpener.stopTimer();
        masterReference.clear();
    };

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm == nullptr || mm->isThisTheMessageThread())
    {
        detachFromMessageThread();
    }
    else
    {
        const juce::MessageManagerLock lock;
        detachFromMessageThread();
    }

    for (auto& id : routedParameterIds())
        apvts.removeParameterListener (id, this);

    scaleMessageMapping.close();
}

void ORVELAudioProcessor::registerParameterListeners()
{
    for (auto& id : routedParameterIds())
        if (apvts.getParameter (id) != nullptr)
            apvts.addParameterListener (id, this);
}

bool ORVELAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void ORVELAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    emitterEngine.prepare (sampleRate, samplesPerBlock);
    looperEngine.prepare (sampleRate, samplesPerBlock);
    sequencerEngine.prepare (sampleRate, samplesPerBlock);
    keyboardEngine.prepare (sampleRate, samplesPerBlock);

    const int channels = juce::jmax (1, getTotalNumOutputChannels());
    for (auto* buffer : { &emitterBuffer, &looperBuffer, &sequencerBuffer, &keyboardBuffer })
        if (buffer->getNumChannels() != channels || buffer->getNumSamples() != samplesPerBlock)
            buffer->setSize (channels, samplesPerBlock);

    // Room for the busiest block of Sequencer notes and of host MIDI, so the audio thread never
    // grows them.
    sequencerMidiOut.ensureSize ((size_t) SequencerEngine::midiOutReserveBytes);
    filteredMidi.ensureSize ((size_t) hostMidiReserveBytes);
    chunkMidi.ensureSize ((size_t) hostMidiReserveBytes);

    reapplyRoutedParameters();

    // The one open of the companion's shared state happens here rather than in the first audio block.
    if (syncEnabled.load())
        openSharedStateBlock();

    updateHarmony (true);

    if (! scaleMessageOpen.load())
        if (scaleMessageMapping.view != nullptr || scaleMessageMapping.open())
            scaleMessageOpen = true;

    if (scaleMessageOpen.load())
        scaleMessageOpener.stopTimer();
    else
        scaleMessageOpener.startTimer (1000);
}

void ORVELAudioProcessor::releaseResources()
{
    emitterEngine.releaseAllVoices();
    looperEngine.silenceAllVoices();
    sequencerEngine.releaseAllVoices();
    keyboardEngine.stopAllVoices();
}

void ORVELAudioProcessor::unloadAllSamples()
{
    suspended = true;
    const auto target = blockCount.load() + 2;

    for (int waits = 0; blockCount.load() < target && waits < 500; ++waits)
        juce::Thread::sleep (1);

    emitterEngine.stopAllRows();
    emitterEngine.hardStopAllVoices();
    sequencerEngine.hardStopAllVoices();
    looperEngine.stopAllPads();
    keyboardEngine.reset();
    keyboardEngine.setKeyMap ({});

    keyboardFolderName.clear();
    ++keyboardMapVersion;

    library.clear();
    library.cachedFolderList.clear();
    library.cachedFolderRoot = juce::File();

    suspended = false;
}

void ORVELAudioProcessor::writeLearnedNeutralNote()
{
    const auto learned = looperEngine.getLastLearnedNote();
    if (learned.counter == lastLearnCounter)
        return;
    lastLearnCounter = learned.counter;

    const int slot = learned.slot;
    const int note = learned.note;
    const auto id = slot == 12 ? juce::String ("looper_masterNeutral")
                               : "looper_pad" + juce::String (slot) + "_neutral";

    if (slot < 0 || slot > 12)
        return;

    if (auto* param = apvts.getParameter (id))
    {
        const auto& range = param->getNormalisableRange();
        param->beginChangeGesture();
        param->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) note)));
        param->endChangeGesture();
    }
}

void ORVELAudioProcessor::LearnWriter::timerCallback()
{
    owner->writeLearnedNeutralNote();
    // The transpositions shown for the Sequencer's tracks follow the harmony off the audio thread.
    owner->sequencerEngine.updateTrackTranspositions();

    if (owner->keyboardReloadPending.exchange (false) && owner->keyboardFolderName.isNotEmpty())
        owner->loadKeyboardFolder (owner->keyboardFolderName, owner->keyboardFolderPath);
}

void ORVELAudioProcessor::ScaleMessageOpener::timerCallback()
{
    owner->tryOpenScaleMessage();
}

juce::AudioProcessorEditor* ORVELAudioProcessor::createEditor()
{
    return new ORVELAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ORVELAudioProcessor();
}
