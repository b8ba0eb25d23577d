#include "processor/ORVELAudioProcessor.h"

#include "library/SafeJson.h"
#include "processor/AppSettings.h"
#include "processor/SavedStateInput.h"

#include <algorithm>
#include <unordered_map>

// The saved plug-in state: JUCE's binary XML wrapper around the parameter tree "ORVELParams",
// followed by the children "EmitterFolders", "UIState", "EmitterSettings", "Looper", "Sequencer"
// and "Keyboard". Folders are stored by name below the library location; samples that lie
// elsewhere by path. A restored state leaves every module stopped.
//
// Both state calls run on the message thread, or hold the message-manager lock when a host calls
// them from another thread (never from the audio thread).

namespace
{
using SavedStateInput::parseInteger;

constexpr int numPads = LooperEngine::numPads;
constexpr int numRows = EmitterEngine::numRows;
constexpr int maxFilesPerPad = 4096;
const juce::Identifier parameterType ("PARAM");

// Runs `body` on the message thread's behalf: directly there, else under the message-manager lock.
template <typename Body>
void withMessageThread (Body&& body)
{
    const MessageThreadHold hold;
    body();
}

int noteSourceFromText (const juce::String& text) { return text == "scale" ? 0 : 1; }
const char* noteSourceText (int source)           { return source == 0 ? "scale" : "chord"; }

// The int attribute as atoi reads it, or `fallback` when the attribute is absent.
int intAttribute (const juce::XmlElement& e, const char* name, int fallback)
{
    return e.hasAttribute (name) ? parseInteger (e.getStringAttribute (name)) : fallback;
}

// The index attribute when it lies in 0..count-1, else -1.
int indexAttribute (const juce::XmlElement& e, int count)
{
    const int index = intAttribute (e, "index", -1);
    return index >= 0 && index < count ? index : -1;
}

// The parameter's plain value, 0 for an id that names none.
float rawValue (juce::AudioProcessorValueTreeState& apvts, const juce::String& id)
{
    auto* raw = apvts.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : 0.0f;
}

// The parameter tree to restore: one child per parameter the processor has, taken from the first
// "PARAM" child with its id, with a value that is a finite number clamped to the parameter's range
// (its default otherwise). A parameter the state does not name (a state of an older version)
// keeps its current value, written into its child, so that every child the next save copies has
// a value. Every other child is dropped, so a restored tree never carries module settings into
// the next save. Transport parameters are always present and off.
juce::ValueTree restoredParameterTree (juce::AudioProcessorValueTreeState& apvts, const juce::XmlElement& xml)
{
    std::unordered_map<juce::String, const juce::XmlElement*> saved;
    for (auto* child : xml.getChildIterator())
        if (child->hasTagName (parameterType.toString()))
            saved.emplace (child->getStringAttribute ("id"), child);

    juce::ValueTree tree (apvts.state.getType());
    for (auto* p : apvts.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;

        const auto& id = parameter->paramID;
        float value = 0.0f;
        if (! ORVELAudioProcessor::isTransportParameter (id))
        {
            const auto it = saved.find (id);
            if (it == saved.end())
            {
                value = rawValue (apvts, id);
            }
            else
            {
                const auto& range = parameter->getNormalisableRange();
            const auto number = SavedStateInput::parseNumber (it->second->getStringAttribute ("value"));
                value = number ? juce::jlimit (range.start, range.end, (float) *number)
                               : parameter->convertFrom0to1 (parameter->getDefaultValue());
            }
        }

        juce::ValueTree child (parameterType);
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

void setPlainValue (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, float plain)
{
    if (auto* parameter = apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// A state of the version with one Emitter maximum and mode for all rows gives them to row 0. The
// legacy value is then put back to its default, so that later saves do not repeat the move over
// the user's own value for row 0.
void migrateLegacyEmitterParameters (juce::AudioProcessorValueTreeState& apvts)
{
    using ParameterIds::Emitter;
    struct Legacy { const char* legacyId; juce::String rowId; int untouched; };
    for (const auto& legacy : { Legacy { ParameterIds::emitterMaxParticles, ParameterIds::emitter (0, Emitter::maxParticles), 8 },
                                Legacy { ParameterIds::emitterMode, ParameterIds::emitter (0, Emitter::mode), 0 } })
    {
        auto* legacyParameter = apvts.getParameter (legacy.legacyId);
        if (legacyParameter == nullptr || apvts.getParameter (legacy.rowId) == nullptr)
            continue;

        const int value = (int) rawValue (apvts, legacy.legacyId);
        if (value == legacy.untouched)
            continue;

        setPlainValue (apvts, legacy.rowId, (float) value);
        legacyParameter->setValueNotifyingHost (legacyParameter->getDefaultValue());
    }
}

//==================================================================================================
void restoreEmitterFolders (ORVELAudioProcessor& p, const juce::XmlElement& folders, const juce::File& root)
{
    for (auto* entry : folders.getChildWithTagNameIterator ("Folder"))
    {
        const int index = indexAttribute (*entry, numRows);
        const auto name = entry->getStringAttribute ("name");
        if (index < 0 || name.isEmpty())
            continue;

        if (! SavedStateInput::isSingleFolderName (name))
            continue; // the row keeps its folder

        // A folder that cannot be reached now stays the row's, unloaded, and is saved again.
        if (const auto dir = SavedStateInput::folderInLibrary (root, name); dir != juce::File())
            p.library.loadFolder (dir, name);
        p.emitterEngine.setRowFolder (index, name);
    }
}

void restoreEmitterSettings (EmitterEngine& emitter, const juce::XmlElement& settings)
{
    for (int row = 0; row < numRows; ++row)
    {
        emitter.setRowNoteSource (row, 1);
        emitter.setRowAllowDuplicate (row, false);
    }

    for (auto* entry : settings.getChildWithTagNameIterator ("Emitter"))
    {
        const int row = indexAttribute (*entry, numRows);
        if (row < 0)
            continue;
        emitter.setRowNoteSource (row, noteSourceFromText (entry->getStringAttribute ("noteSource")));
        emitter.setRowAllowDuplicate (row, entry->getBoolAttribute ("allowDuplicate", false));
    }
}

// Loads the pad's samples: its "File" children, or else its folder. False when nothing loads.
bool loadPadSamples (SampleLibrary& library, const juce::XmlElement& pad, const juce::String& folder, const juce::File& root)
{
    if (pad.getChildByName ("File") != nullptr)
    {
        bool anyLoaded = false;
        int files = 0;
        for (auto* entry : pad.getChildWithTagNameIterator ("File"))
        {
            if (++files > maxFilesPerPad)
                break;
            const auto file = SavedStateInput::sampleFileFromState (root, entry->getStringAttribute ("path"));
            if (file != juce::File() && library.loadSample (file, {}, folder, true))
                anyLoaded = true;
        }
        return anyLoaded;
    }

    const auto dir = SavedStateInput::folderInLibrary (root, folder);
    if (dir == juce::File())
        return false;

    if (library.getNumSamplesInFolder (folder) == 0)
        library.loadFolder (dir, folder);
    return true;
}

void restoreLooper (ORVELAudioProcessor& p, const juce::XmlElement& looper, const juce::File& root)
{
    auto& engine = p.looperEngine;
    p.padCount = juce::jlimit (1, numPads, intAttribute (looper, "padCount", 4));

    for (int pad = 0; pad < numPads; ++pad)
    {
        engine.resetPad (pad);
        p.restoredPadSamples[(size_t) pad].clear();
        p.unloadedPadStates[(size_t) pad].reset();
        for (auto key : { ParameterIds::Pad::volume, ParameterIds::Pad::noteSource })
        {
            const auto& id = ParameterTable::get().id (key, pad);
            p.parameterChanged (id, rawValue (p.apvts, id));
        }
    }

    // The Looper's parameters again, from the restored tree.
    for (auto* id : { ParameterIds::looperGlide, ParameterIds::looperStep })
        p.parameterChanged (id, rawValue (p.apvts, id));
    for (int pad = 0; pad < numPads; ++pad)
        p.applyPadParameters (pad);
    for (auto* id : { ParameterIds::looperMasterControl, ParameterIds::looperMasterNeutral, ParameterIds::looperMasterSource,
                      ParameterIds::looperBendRange, ParameterIds::looperSoften, ParameterIds::looperMasterChannel })
        p.parameterChanged (id, rawValue (p.apvts, id));

    for (auto* entry : looper.getChildWithTagNameIterator ("Pad"))
    {
        const int pad = indexAttribute (*entry, numPads);
        if (pad < 0)
            continue;

        engine.setPadRepeatMode (pad, entry->getStringAttribute ("repeatMode") == "all" ? 1 : 0);

        const auto folder = entry->getStringAttribute ("folder");
        if (folder.isEmpty())
            continue;

        if (! loadPadSamples (p.library, *entry, folder, root))
        {
            // Nothing of it loads now (an unreachable library): a plain folder name stays the
            // pad's, with nothing in it, and the next save writes the entry as it came.
            if (SavedStateInput::isSingleFolderName (folder))
            {
                engine.setPadFolder (pad, folder);
                p.unloadedPadStates[(size_t) pad] = std::make_unique<juce::XmlElement> (*entry);
            }
            continue;
        }

        engine.setPadFolder (pad, folder);

        const auto sample = entry->getStringAttribute ("sample");
        const int index = sample.isEmpty() ? -1 : engine.getPadSampleNames (pad).indexOf (sample);
        if (index >= 0)
        {
            engine.selectSample (pad, index);
            p.restoredPadSamples[(size_t) pad] = sample;
        }
    }
}

// Loads the sample of every saved track that is not in the library yet: from its "file", or by
// its name with one of the audio extensions in its folder (or the folder's "samples").
void loadSequencerSamples (SampleLibrary& library, const juce::var& data, const juce::File& root)
{
    const auto* tracks = data["tracks"].getArray();
    if (tracks == nullptr)
        return;

    int count = 0;
    for (const auto& track : *tracks)
    {
        if (! track.isObject() || ++count > SequencerEngine::maxLoadedTracks)
            continue;

        const auto name = track["sampleName"].toString();
        const auto folder = track["folder"].toString();
        if (name.isEmpty() || folder.isEmpty() || library.lockedFindSample (name) != nullptr)
            continue;

        juce::File file;
        if (const auto stored = track["file"].toString(); stored.isNotEmpty())
        {
            file = SavedStateInput::sampleFileFromState (root, stored);
        }
        else if (const auto dir = SavedStateInput::folderInLibrary (root, folder); dir != juce::File())
        {
            const auto samples = dir.getChildFile (SampleLibrary::audioSubFolderName);
            file = SavedStateInput::findSampleFile (samples.isDirectory() ? samples : dir, name);
        }

        if (file != juce::File())
            library.loadSample (file, {}, folder, true);
    }
}

void restoreSequencer (ORVELAudioProcessor& p, const juce::XmlElement& sequencer, const juce::File& root)
{
    p.sequencerEngine.setNoteSource (noteSourceFromText (sequencer.getStringAttribute ("noteSource")));

    const auto data = SafeJson::parse (sequencer.getStringAttribute ("data"));
    if (! SafeJson::isObject (data))
        return;

    loadSequencerSamples (p.library, data, root);
    p.sequencerEngine.loadFromVar (data);
}

void restoreKeyboard (ORVELAudioProcessor& p, const juce::XmlElement& keyboard, const juce::File& root)
{
    p.keyboardMapMode = ORVELAudioProcessor::mapModeFromString (keyboard.getStringAttribute ("mapMode", "auto"));
    p.keyboardOctaveShift = juce::jlimit (-4, 4, intAttribute (keyboard, "octaveShift", 0));

    const auto folder = keyboard.getStringAttribute ("folder");
    const bool present = folder.isNotEmpty() && SavedStateInput::folderInLibrary (root, folder) != juce::File();
    p.loadKeyboardFolder (present ? folder : juce::String(), root.getFullPathName());

    // A folder that cannot be reached now stays the Keyboard's, without a map, and is saved again.
    if (! present && SavedStateInput::isSingleFolderName (folder))
        p.keyboardFolderName = folder;
}

//==================================================================================================
void writePad (ORVELAudioProcessor& p, juce::XmlElement& looper, int pad, const juce::File& root)
{
    auto& engine = p.looperEngine;
    const auto folder = engine.getPadFolder (pad);
    const int repeatMode = engine.getPadRepeatMode (pad);
    if (folder.isEmpty() && repeatMode == 0)
        return;

    const auto names = engine.getPadSampleNames (pad);
    if (const auto& kept = p.unloadedPadStates[(size_t) pad];
        kept != nullptr && names.isEmpty() && kept->getStringAttribute ("folder") == folder)
    {
        auto* e = new juce::XmlElement (*kept);
        looper.addChildElement (e);
        e->setAttribute ("repeatMode", repeatMode == 1 ? "all" : "one");
        return;
    }

    auto sample = names[engine.getPadSampleIndex (pad)];
    if (const auto& restored = p.restoredPadSamples[(size_t) pad];
        restored.isNotEmpty() && p.blockCount.load() == p.blockCountAtRestore && names.contains (restored))
        sample = restored;

    auto* e = looper.createNewChildElement ("Pad");
    e->setAttribute ("index", pad);
    e->setAttribute ("folder", folder);
    if (sample.isNotEmpty())
        e->setAttribute ("sample", sample);
    e->setAttribute ("repeatMode", repeatMode == 1 ? "all" : "one");

    std::vector<const LibrarySample*> loaded;
    for (const auto& name : names)
        if (const auto* s = p.library.lockedFindSample (name))
            loaded.push_back (s);

    const bool allInOwnFolder = std::all_of (loaded.begin(), loaded.end(),
                                             [&root] (const LibrarySample* s) { return SavedStateInput::isInOwnFolder (*s, root); });
    if (allInOwnFolder)
        return;

    for (const auto* s : loaded)
        e->createNewChildElement ("File")->setAttribute ("path", ORVELAudioProcessor::pathForState (s->file, root));
}

// The track with its "file" member replaced (placed after "folder") or removed.
void setTrackFile (juce::DynamicObject& track, const juce::String& path)
{
    juce::NamedValueSet properties;
    for (const auto& member : track.getProperties())
    {
        if (member.name == juce::Identifier ("file"))
            continue;
        properties.set (member.name, member.value);
        if (member.name == juce::Identifier ("folder") && path.isNotEmpty())
            properties.set ("file", path);
    }
    track.getProperties() = properties;
}

juce::String sequencerData (ORVELAudioProcessor& p, const juce::File& root)
{
    auto data = p.sequencerEngine.saveToVar();
    if (auto* tracks = data["tracks"].getArray())
        for (auto& track : *tracks)
            if (auto* object = track.getDynamicObject())
                if (const auto* sample = p.library.lockedFindSample (track["sampleName"].toString()))
                    setTrackFile (*object, SavedStateInput::isInOwnFolder (*sample, root)
                                               ? juce::String() : ORVELAudioProcessor::pathForState (sample->file, root));

    return juce::JSON::toString (data, true, 15);
}
} // namespace

//==================================================================================================
bool ORVELAudioProcessor::isTransportParameter (const juce::String& id)
{
    const auto* entry = ParameterTable::get().find (id);
    return entry != nullptr && ParameterTable::isTransport (entry->route());
}

juce::String ORVELAudioProcessor::pathForState (const juce::File& file, const juce::File& samplesRoot)
{
    return file.isAChildOf (samplesRoot) ? file.getRelativePathFrom (samplesRoot) : file.getFullPathName();
}

void ORVELAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    withMessageThread ([this, &destData]
    {
        auto xml = apvts.copyState().createXml();
        if (xml == nullptr)
            return;

        auto* folders = xml->createNewChildElement ("EmitterFolders");
        for (int row = 0; row < numRows; ++row)
        {
            const auto name = emitterEngine.getRowFolder (row);
            if (name.isEmpty())
                continue;
            auto* folder = folders->createNewChildElement ("Folder");
            folder->setAttribute ("index", row);
            folder->setAttribute ("name", name);
        }

        auto* ui = xml->createNewChildElement ("UIState");
        ui->setAttribute ("expandedEmitter", expandedEmitter);
        ui->setAttribute ("autoPopulateCursor", autoPopulateCursor);

        writeModuleSettings (*xml, AppSettings::getInstance().getSamplesRoot());
        copyXmlToBinary (*xml, destData);
    });
}

void ORVELAudioProcessor::writeModuleSettings (juce::XmlElement& xml, const juce::File& samplesRoot)
{
    auto* settings = xml.createNewChildElement ("EmitterSettings");
    for (int row = 0; row < numRows; ++row)
    {
        const int source = emitterEngine.getRowNoteSource (row);
        const bool duplicates = emitterEngine.getRowAllowDuplicate (row);
        if (source != 0 && ! duplicates)
            continue;
        auto* e = settings->createNewChildElement ("Emitter");
        e->setAttribute ("index", row);
        e->setAttribute ("noteSource", noteSourceText (source));
        e->setAttribute ("allowDuplicate", duplicates ? 1 : 0);
    }

    auto* looper = xml.createNewChildElement ("Looper");
    looper->setAttribute ("padCount", padCount);
    for (int pad = 0; pad < numPads; ++pad)
        writePad (*this, *looper, pad, samplesRoot);

    auto* sequencer = xml.createNewChildElement ("Sequencer");
    sequencer->setAttribute ("noteSource", noteSourceText (sequencerEngine.getNoteSource()));
    sequencer->setAttribute ("data", sequencerData (*this, samplesRoot));

    auto* keyboard = xml.createNewChildElement ("Keyboard");
    keyboard->setAttribute ("folder", keyboardFolderName.get());
    keyboard->setAttribute ("mapMode", mapModeToString (keyboardMapMode));
    keyboard->setAttribute ("octaveShift", keyboardOctaveShift);
}

//==================================================================================================
void ORVELAudioProcessor::keepPadEntries (const juce::File& samplesRoot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::XmlElement looper ("Looper");
    for (int pad = 0; pad < numPads; ++pad)
    {
        if (looperEngine.getPadSampleNames (pad).isEmpty())
            continue;
        writePad (*this, looper, pad, samplesRoot);
        if (auto* entry = looper.getChildByAttribute ("index", juce::String (pad)))
        {
            looper.removeChildElement (entry, false);
            unloadedPadStates[(size_t) pad].reset (entry);
        }
    }
}

void ORVELAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    withMessageThread ([this, data, sizeInBytes]
    {
        if (auto xml = SavedStateInput::parseBinaryXml (data, sizeInBytes))
            restoreFromXml (*xml, AppSettings::getInstance().getSamplesRoot());
    });
}

void ORVELAudioProcessor::restoreFromXml (const juce::XmlElement& xml, const juce::File& samplesRoot)
{
    if (xml.getTagName() != apvts.state.getType().toString())
        return;

    const juce::ScopedValueSetter<bool> restoring (restoringState, true);
    apvts.replaceState (restoredParameterTree (apvts, xml));
    migrateLegacyEmitterParameters (apvts);
    applyEmitterParameters();

    if (auto* folders = xml.getChildByName ("EmitterFolders"))
        restoreEmitterFolders (*this, *folders, samplesRoot);

    if (auto* ui = xml.getChildByName ("UIState"))
    {
        expandedEmitter = juce::jlimit (-1, numRows - 1, intAttribute (*ui, "expandedEmitter", -1));
        autoPopulateCursor = juce::jmax (0, intAttribute (*ui, "autoPopulateCursor", 0));
    }

    readModuleSettings (xml, samplesRoot);

    // Nothing plays after a restore. The voices are cut at the start of the next block (audio may
    // be running); the pads stop through their queue, after the sample choices made above.
    sequencerEngine.stop();
    emitterEngine.stopAllRows();
    emitterEngine.cutAllVoices();
    sequencerEngine.cutAllVoices();
    for (int pad = 0; pad < numPads; ++pad)
        looperEngine.stopPad (pad);
    keyboardEngine.flagKeyMapChanged();

    blockCountAtRestore = blockCount.load();
    refreshPages();
}

void ORVELAudioProcessor::readModuleSettings (const juce::XmlElement& xml, const juce::File& samplesRoot)
{
    if (auto* settings = xml.getChildByName ("EmitterSettings"))
        restoreEmitterSettings (emitterEngine, *settings);

    if (auto* looper = xml.getChildByName ("Looper"))
        restoreLooper (*this, *looper, samplesRoot);

    if (auto* sequencer = xml.getChildByName ("Sequencer"))
        restoreSequencer (*this, *sequencer, samplesRoot);

    if (auto* keyboard = xml.getChildByName ("Keyboard"))
        restoreKeyboard (*this, *keyboard, samplesRoot);
}
