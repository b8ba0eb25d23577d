#include "processor/ORVELAudioProcessor.h"

#include "library/KeyMapFile.h"
#include "library/KeyMapping.h"
#include "processor/SavedStateInput.h"

// The Keyboard's folder, its key map and the user's root corrections. Message thread only; the
// engine takes each new map through its locked swap.

namespace
{
// The folder `name` directly below `root`, or an invalid File when `root` is no absolute path or
// `name` is not one plain path component ("..", "a/b", "~" and the like lead elsewhere).
juce::File folderBelowRoot (const juce::String& name, const juce::String& root)
{
    return juce::File::isAbsolutePath (root) ? SavedStateInput::libraryChild (juce::File (root), name) : juce::File();
}
} // namespace

int ORVELAudioProcessor::mapModeFromString (const juce::String& text)
{
    if (text == "stretch")   return 1;
    if (text == "chromatic") return 2;
    return 0;
}

juce::String ORVELAudioProcessor::mapModeToString (int mapMode)
{
    if (mapMode == 1) return "stretch";
    if (mapMode == 2) return "chromatic";
    return "auto";
}

bool ORVELAudioProcessor::loadKeyboardFolder (const juce::String& name, const juce::String& root)
{
    const auto folder = folderBelowRoot (name, root);
    if (name.isNotEmpty())
    {
        if (! folder.isDirectory())
            return false;

        // Every sample of the folder the library does not hold yet, also when some of them were
        // loaded one by one (a Sequencer track); what is stored is never replaced.
        library.loadFolder (folder, name);
    }

    if (name != keyboardFolderName.get())
        forgetSampleRoots();

    std::shared_ptr<const KeyMapping::KeyMap> map;
    if (name.isNotEmpty())
        map = KeyMapping::buildKeyMapForFolder (library, folder, name, keyboardMapMode, keyboardOctaveShift,
                                                keyboardTuneSamples.load(), true, &sessionSampleRoots);

    const bool playable = map != nullptr && ! map->zones.empty();

    keyboardEngine.flagKeyMapChanged();
    keyboardEngine.setKeyMap (std::move (map));
    keyboardFolderName = name;
    keyboardFolderPath = root;
    ++keyboardMapVersion;
    return playable;
}

void ORVELAudioProcessor::forgetSampleRoots()
{
    sessionSampleRoots.clear();
    tuningStatus.clear();
    tuningStatusSample.clear();
}

bool ORVELAudioProcessor::keyboardFolderLoaded() const
{
    return keyboardFolderName.get().isNotEmpty() && keyboardEngine.getKeyMap() != nullptr;
}

void ORVELAudioProcessor::setKeyboardMapping (int mapMode, int octaveShift)
{
    keyboardMapMode = mapMode;
    keyboardOctaveShift = juce::jlimit (-4, 4, octaveShift);

    if (keyboardFolderLoaded())
        loadKeyboardFolder (keyboardFolderName, keyboardFolderPath);
    else
        ++keyboardMapVersion;
}

bool ORVELAudioProcessor::shiftSampleRoot (const juce::String& sampleName, int semitones)
{
    const auto name = keyboardFolderName.get();
    const auto root = keyboardFolderPath.get();
    const auto map = keyboardEngine.getKeyMap();
    const auto folder = folderBelowRoot (name, root);
    if (map == nullptr || folder == juce::File())
        return false;

    const auto wanted = sampleName.toStdString();
    const auto zone = std::find_if (map->zones.begin(), map->zones.end(),
                                    [&wanted] (const KeyMapping::Zone& z) { return z.name == wanted; });
    if (zone == map->zones.end() || zone->rootKey < 0)
        return false;

    const int newRoot = juce::jlimit (0, 127, zone->rootKey + semitones);
    juce::String error;

    if (KeyMapping::writeSampleRoot (folder, sampleName, (double) newRoot, error))
    {
        sessionSampleRoots.erase (sampleName);
        tuningStatus = {};
    }
    else
    {
        sessionSampleRoots[sampleName] = newRoot;
        tuningStatus = "Not saved (" + error + "): kept for this session";
    }
    tuningStatusSample = sampleName;

    loadKeyboardFolder (name, root);
    notifyNonParameterStateChanged();
    return true;
}

bool ORVELAudioProcessor::resetSampleRoot (const juce::String& sampleName)
{
    const auto name = keyboardFolderName.get();
    const auto root = keyboardFolderPath.get();
    const auto folder = folderBelowRoot (name, root);
    if (folder == juce::File() || ! keyboardFolderLoaded())
        return false;

    sessionSampleRoots.erase (sampleName);

    juce::String error;
    const bool written = KeyMapping::writeSampleRoot (folder, sampleName, std::nullopt, error);
    tuningStatus = written ? juce::String() : "Not saved (" + error + ")";
    tuningStatusSample = sampleName;

    loadKeyboardFolder (name, root);
    notifyNonParameterStateChanged();
    return written;
}
