#include "processor/ORVELAudioProcessor.h"

#include "processor/AppSettings.h"
#include "processor/SavedStateInput.h"

#include <climits>

// The emitter rows' folders: removing a row shifts the later rows up and refills the last one from
// the library's one-shot folders; a list of folders loads into the library one at a time, 50 ms
// apart, through delayed calls on the message thread that end once the processor is gone.
// Message thread only.

namespace
{
// Loads the library folder `name` unless it is empty or no plain folder below root.
void loadLibraryFolder (SampleLibrary& library, const juce::File& root, const juce::String& name)
{
    if (const auto dir = SavedStateInput::folderInLibrary (root, name); dir != juce::File())
        library.loadFolder (dir, name);
}
} // namespace

void ORVELAudioProcessor::removeEmitter (int index)
{
    constexpr int lastRow = EmitterEngine::numRows - 1;
    if (index < 0 || index > lastRow)
        return;

    for (int row = index; row < lastRow; ++row)
        emitterEngine.setRowFolder (row, emitterEngine.getRowFolder (row + 1));

    const auto root = AppSettings::getInstance().getSamplesRoot();
    const auto oneShots = SampleLibrary::listOneShotFolders (root);
    juce::String name;
    if (! oneShots.isEmpty())
    {
        if (autoPopulateCursor >= 0)
            name = oneShots[autoPopulateCursor % oneShots.size()];
        if (autoPopulateCursor < INT_MAX)
            ++autoPopulateCursor;
    }

    if (name.isNotEmpty() && library.getNumSamplesInFolder (name) == 0)
        loadLibraryFolder (library, root, name);

    emitterEngine.setRowFolder (lastRow, name);

    if (onEmittersChanged)
        onEmittersChanged();
    notifyNonParameterStateChanged();
}

void ORVELAudioProcessor::loadEmitterFolders (const juce::StringArray& folders, int first, int end)
{
    if (first >= end)
    {
        if (onEmitterLoadProgress)
            onEmitterLoadProgress (end, end);
        if (onEmittersChanged)
            onEmittersChanged();
        notifyNonParameterStateChanged();
        return;
    }

    if (onEmitterLoadProgress)
        onEmitterLoadProgress (first, end);

    juce::WeakReference<ORVELAudioProcessor> processor (this);
    juce::Timer::callAfterDelay (50, [processor, folders, first, end]
    {
        auto* p = processor.get();
        if (p == nullptr)
            return;

        loadLibraryFolder (p->library, AppSettings::getInstance().getSamplesRoot(), folders[first]);
        p->loadEmitterFolders (folders, first + 1, end);
    });
}
