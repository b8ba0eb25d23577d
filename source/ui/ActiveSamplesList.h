#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ORVELAudioProcessor;
class ActiveSamplesList;

// One row of the Active Samples list: the "X" that removes its track, folder and name, pitch
// classes and transposition. Message thread only.
class ActiveSampleRowComponent : public juce::Component
{
public:
    explicit ActiveSampleRowComponent (ActiveSamplesList& owner);

    void show (const juce::String& name, const juce::String& folder, int trackIndex, double transposition,
               int rootPitchClass, bool selected, const juce::String& pitchClassText);

    int getTrackIndex() const noexcept { return trackIndex; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ActiveSamplesList& owner;
    juce::String name, folder;
    int trackIndex = -1;
    int rootPitchClass = 0;
    bool selected = false;
    juce::String pitchClassText;
    double transposition = 0.0;
    juce::TextButton removeButton { "X" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActiveSampleRowComponent)
};

// The box under the Sequencer timeline: one row per track with a sample, sorted by name, each
// with its folder, pitch classes and transposition as of the last refresh. It changes nothing
// itself: a row's "X" asks the page through onRemoveTrack. Message thread only.
class ActiveSamplesList : public juce::Component,
                          private juce::ListBoxModel
{
public:
    // One listed track as of the last refresh.
    struct Entry
    {
        juce::String name, folder;
        int trackIndex = -1;
        std::vector<int> pitchClasses;
        double transposition = 0.0;
    };

    explicit ActiveSamplesList (ORVELAudioProcessor&);

    // Called, after the click that asked for it has finished, with the index of the track to remove.
    std::function<void (int)> onRemoveTrack;

    // Rebuilds the entries from the engine's tracks and the library.
    void refresh();
    void setRootPitchClass (int root);

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    const juce::Label& getHeader() const noexcept { return header; }
    juce::ListBox& getListBox() noexcept { return listBox; }

    // "[C, E, G]" for {0, 4, 7}; "[]" for none.
    static juce::String pitchClassText (const std::vector<int>& pitchClasses);

    // A row's "X": passes the index on once the click has returned.
    void requestRemoval (int trackIndex);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing) override;

    ORVELAudioProcessor& processor;
    int rootPitchClass = 0;
    juce::ListBox listBox;
    juce::Label header;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActiveSamplesList)
};
