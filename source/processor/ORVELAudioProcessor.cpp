#include "processor/ORVELAudioProcessor.h"
#include "ui/pages/ORVELAudioProcessorEditor.h"

const juce::StringArray& ORVELAudioProcessor::routedParameterIds()
{
    static const juce::StringArray ids = []
    {
        const auto& table = ParameterTable::get();
        juce::StringArray routed;
        for (int index : table.getRoutedOrder())
            routed.add (table[index].id);
        return routed;
    }();
    return ids;
}

ORVELAudioProcessor::ORVELAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "ORVELParams", createParameterLayout())
{
    for (const auto& entry : ParameterTable::get().getEntries())
        rawValues.push_back (apvts.getRawParameterValue (entry.id));

    keyboardTargetValue = apvts.getRawParameterValue (ParameterIds::midiKeyboardTarget);
    masterVolumeValue = apvts.getRawParameterValue (ParameterIds::masterVolume);

    registerParameterListeners();
    learnWriter.startTimer (tickIntervalMs);
    messageThreadHold.release();
}

ORVELAudioProcessor::~ORVELAudioProcessor()
{
    // The timers and the delayed folder loads may run on JUCE's own message thread (VST3 on
    // Linux): it is held until the last member is gone, and the timers and weak references are
    // cut first.
    messageThreadHold.acquire();
    learnWriter.stopTimer();
    masterReference.clear();

    const auto& table = ParameterTable::get();
    for (int index : table.getRoutedOrder())
        apvts.removeParameterListener (table[index].id, this);

    companionLink.stop();
}

void ORVELAudioProcessor::registerParameterListeners()
{
    const auto& table = ParameterTable::get();
    for (int index : table.getRoutedOrder())
        if (apvts.getParameter (table[index].id) != nullptr)
            apvts.addParameterListener (table[index].id, this);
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

    // Adding a listener does not deliver the current value, so a parameter untouched since
    // construction can reach its engine here.
    reapplyRoutedParameters();

    updateHarmony (true);

    // The companion's blocks are opened and read on the link's own thread, never on the audio thread.
    companionLink.start();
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
    ++keyboardMapVersion;
    forgetSampleRoots();   // they were about the folder under the old location

    library.clear();
    library.cachedFolderList.clear();
    library.cachedFolderRoot = juce::File();

    // The pads keep their folders, now with nothing loaded in them, as the Keyboard keeps its own.
    for (int pad = 0; pad < LooperEngine::numPads; ++pad)
        if (const auto folder = looperEngine.getPadFolder (pad); folder.isNotEmpty())
            looperEngine.setPadFolder (pad, folder);

    suspended = false;
    refreshPages();
}

void ORVELAudioProcessor::notifyNonParameterStateChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! restoringState)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withNonParameterStateChanged (true));
}

void ORVELAudioProcessor::writeLearnedNeutralNote()
{
    const auto learned = looperEngine.getLastLearnedNote();
    // The counter is compared, not the note, so learning the same note a second time still writes
    // it.
    if (learned.counter == lastLearnCounter)
        return;
    lastLearnCounter = learned.counter;

    const int slot = learned.slot;
    const int note = learned.note;
    const auto& table = ParameterTable::get();
    const int index = slot == LooperEngine::masterSlot ? table.indexOf (ParameterIds::looperMasterNeutral)
                                                       : table.indexOf (ParameterIds::Pad::neutral, slot);
    if (index < 0)
        return;

    if (auto* param = apvts.getParameter (table[index].id))
    {
        const auto& range = param->getNormalisableRange();
        param->beginChangeGesture();
        // The host takes a value from 0 to 1, so the note is snapped into the range and then
        // scaled; on a linear 0 to 127 range, 60 would go out as about 0.472. The change returns
        // through parameterChanged, which hands it to the Looper.
        param->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) note)));
        param->endChangeGesture();
    }
}

void ORVELAudioProcessor::LearnWriter::timerCallback()
{
    owner->writeLearnedNeutralNote();
    owner->followAllPlayingRequests();
    // The transpositions shown for the Sequencer's tracks follow the harmony off the audio thread.
    owner->sequencerEngine.updateTrackTranspositions();

    if (owner->keyboardReloadPending.exchange (false) && owner->keyboardFolderLoaded())
    {
        owner->loadKeyboardFolder (owner->keyboardFolderName, owner->keyboardFolderPath);
        owner->refreshPages();
    }
}

juce::AudioProcessorEditor* ORVELAudioProcessor::createEditor()
{
    return new ORVELAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ORVELAudioProcessor();
}
