#include "library/SampleLibrary.h"

// Placeholder bodies; loading follows.
void LibrarySample::computeOverview() { overview.clear(); }
OverviewBuilder::OverviewBuilder (int frames) : totalFrames (frames), blockSize (1) {}
void OverviewBuilder::addFrames (const juce::AudioBuffer<float>&, int, int) {}
std::vector<float> OverviewBuilder::take() { return std::move (peaks); }

SampleLibrary::SampleLibrary() { formatManager.registerBasicFormats(); }
SampleLibrary::~SampleLibrary() { clear(); }
LibrarySample* SampleLibrary::findSample (const juce::String& name) const
{
    auto it = samplesByName.find (name);
    return it != samplesByName.end() ? it->second.get() : nullptr;
}
LibrarySample* SampleLibrary::lockedFindSample (const juce::String& name) { const juce::SpinLock::ScopedLockType sl (lock); return findSample (name); }
LibrarySample* SampleLibrary::tryFindSample (const juce::String& name)
{
    const juce::SpinLock::ScopedTryLockType tl (lock);
    return tl.isLocked() ? findSample (name) : nullptr;
}
int SampleLibrary::getNumSamplesInFolder (const juce::String&) { return 0; }
juce::StringArray SampleLibrary::getSampleNamesInFolder (const juce::String&) { return {}; }
bool SampleLibrary::loadSample (const juce::File&, const std::vector<int>&, const juce::String&, bool) { return false; }
bool SampleLibrary::loadFolder (const juce::File&, const juce::String&) { return false; }
void SampleLibrary::clear()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    namesByFolder.clear();
    samplesByName.clear();
}
SamplePick SampleLibrary::findNextFittingSample (const juce::String&, int start, const HarmonyPitches&, int& next) { next = start; return {}; }
juce::String SampleLibrary::pickRandomSampleName (const juce::String&) { return {}; }
juce::StringArray SampleLibrary::listSampleFolders (const juce::File&) { return {}; }
juce::int64 SampleLibrary::folderCreationTime (const juce::File&) { return 0; }
juce::StringArray SampleLibrary::listOneShotFolders (const juce::File& root) { return listOneShotFolders (root, folderCreationTime); }
juce::StringArray SampleLibrary::listOneShotFolders (const juce::File&, const FolderTimeSource&) { return {}; }
bool SampleLibrary::isSampleFolder (const juce::File&) { return false; }
bool SampleLibrary::isOneShotFolder (const juce::File&) { return false; }
int SampleLibrary::noteNameToPitchClass (const juce::String&) { return -1; }
bool SampleLibrary::compareNatural (const juce::String& a, const juce::String& b) { return a < b; }
juce::String SampleLibrary::sampleNameForFile (const juce::File& f) { return f.getFileNameWithoutExtension(); }
bool SampleLibrary::hasAudioExtension (const juce::File&) { return false; }
juce::File SampleLibrary::audioDirectoryOf (const juce::File& folder) { return folder; }
bool SampleLibrary::decodeInto (LibrarySample&, juce::AudioFormatReader&) { return false; }
