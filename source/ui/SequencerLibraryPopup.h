#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/FolderInfo.h"
#include "ui/ORVELLookAndFeel.h"
#include "ui/SearchBox.h"
#include "ui/SequencerLibraryListing.h"

#include <functional>
#include <map>
#include <vector>

class SampleLibrary;
class SequencerLibraryPopup;

// A folder of the library pop-up's folder list: name, type badge, sample count and pitch-class
// range, and "Add Library". A press beside the button opens the folder. Message thread only.
class FolderRowComponent : public juce::Component
{
public:
    explicit FolderRowComponent (SequencerLibraryPopup& owner);

    void show (const juce::String& folderName, const FolderInfo& info, bool selected);
    const juce::String& getFolderName() const noexcept { return folderName; }
    juce::TextButton& getAddButton() noexcept { return addButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    SequencerLibraryPopup& owner;
    juce::String folderName;
    FolderInfo info;
    bool selected = false;
    juce::TextButton addButton { "Add Library" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderRowComponent)
};

// A sample of the open folder: name, pitch-class count and "Add Sample". Message thread only.
class SampleRowComponent : public juce::Component
{
public:
    explicit SampleRowComponent (SequencerLibraryPopup& owner);

    void show (const SequencerLibraryListing::SampleEntry& entry, bool selected);
    const juce::File& getFile() const noexcept { return file; }
    juce::TextButton& getAddButton() noexcept { return addButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SequencerLibraryPopup& owner;
    juce::String sampleName;
    juce::File file;
    int pitchClassCount = 0;
    bool selected = false;
    juce::TextButton addButton { "Add Sample" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleRowComponent)
};

// The Sequencer's library browser, shown in a call-out box that owns it: the library's folders
// (search, pitch-class filter, sort by name or type), and after a click on one, that folder's
// samples. It loads no audio: chosen files go to the page through the two function objects.
// The folders are listed afresh at construction, so each opening shows what is on disk; when the
// library location is no folder, the count line says to choose one on the Settings page, in place
// of the search, filter and sort boxes.
// It draws with a look of its own, as it may outlive the window that opened it.
// Message thread only.
class SequencerLibraryPopup : public juce::Component,
                              private juce::ListBoxModel,
                              private juce::TextEditor::Listener
{
public:
    static constexpr int popupWidth = 400;
    static constexpr int popupHeight = 420;

    SequencerLibraryPopup (SampleLibrary&, const juce::File& libraryRoot);
    ~SequencerLibraryPopup() override;

    std::function<void (const juce::File&)> onSampleChosen;
    std::function<void (const std::vector<juce::File>&)> onFilesChosen;

    // The root whose colour the pop-up's controls take as accent.
    void setRootPitchClass (int root);

    void scanFolders();
    void loadFolderSamples (const juce::String& folderName);
    void updateList();
    void openFolder (const juce::String& folderName);
    void closeFolder();
    void addFolder (const juce::String& folderName);
    void addShownSamples();
    void chooseSample (const juce::File& file);
    // A folder row's press: opens the folder once the press has returned.
    void requestOpenFolder (const juce::String& folderName);

    bool isInFolderView() const noexcept { return inFolderView; }
    const juce::String& getOpenFolder() const noexcept { return openFolderName; }
    const juce::StringArray& getShownFolders() const noexcept { return shownFolders; }
    const std::vector<SequencerLibraryListing::SampleEntry>& getShownSamples() const noexcept { return shownSamples; }
    const std::map<juce::String, FolderInfo>& getFolderInfos() const noexcept { return folderInfos; }

    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::ComboBox& getFilterBox() noexcept { return filterBox; }
    juce::ComboBox& getSortBox() noexcept { return sortBox; }
    juce::ListBox& getListBox() noexcept { return listBox; }
    juce::Label& getCountLabel() noexcept { return countLabel; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::TextButton& getBackButton() noexcept { return backButton; }
    juce::TextButton& getAddAllButton() noexcept { return addAllButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing) override;
    void textEditorTextChanged (juce::TextEditor&) override;

    ORVELLookAndFeel look;
    SampleLibrary& library;
    juce::File root;
    bool inFolderView = false;
    juce::String openFolderName;
    SearchBox searchBox;
    juce::ComboBox filterBox;
    juce::ListBox listBox;
    juce::Label countLabel;
    juce::TextButton backButton { "<" };
    juce::TextButton addAllButton { "Add Entire Library" };
    juce::Label titleLabel;
    juce::StringArray allFolders, shownFolders;
    std::map<juce::String, FolderInfo> folderInfos;
    std::vector<SequencerLibraryListing::SampleEntry> allSamples, shownSamples;
    juce::String locationHint;   // the count line when the root is no folder
    juce::String searchText;
    int filter = SequencerLibraryListing::filterAll;
    bool sortByType = false;
    juce::ComboBox sortBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerLibraryPopup)
};
