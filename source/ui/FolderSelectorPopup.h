#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/FolderInfo.h"
#include "ui/ORVELLookAndFeel.h"
#include "ui/SearchBox.h"

#include <functional>
#include <map>

class SampleLibrary;

// The folder list that FolderSelectorButton opens in a call-out box: every sample folder under the
// library location, searchable, filtered by the number of pitch classes of its samples and sorted
// by name or by library type. The folders and their descriptions are read at construction, so
// each opening lists the location afresh. When the location is no folder, the count line says to
// choose one on the Settings page, in place of the search, filter and sort boxes.
// A click on a row reports that folder through onFolderSelected (once per pop-up) and dismisses
// the enclosing call-out box. It draws with a look of its own, as it may outlive the window that
// opened it. Message thread only.
class FolderSelectorPopup : public juce::Component,
                            private juce::ListBoxModel,
                            private juce::TextEditor::Listener
{
public:
    static constexpr int popupWidth = 300;
    static constexpr int rowHeight = 24;

    // Lists the folders under root afresh, renewing the library's folder-list cache; keeps no
    // reference to the library.
    FolderSelectorPopup (SampleLibrary& library, const juce::File& root);
    ~FolderSelectorPopup() override;

    std::function<void (const juce::String&)> onFolderSelected;

    // The folder marked with the tick (the button's own).
    void setCurrentFolder (const juce::String& folder);

    // The root whose colour the pop-up's controls take as accent.
    void setRootPitchClass (int root);

    // The pop-up's height for this many shown rows: between 6 and 15 rows, plus the top row.
    static int heightForRows (int rows) noexcept;

    // The folders that pass the search text (any case) and the pitch-class filter (0 all, 1..7
    // that many within the folder's range, 8 eight or more), sorted by name ignoring case, or by
    // library type and then name.
    static juce::StringArray selectFolders (const juce::StringArray& folders,
                                            const std::map<juce::String, FolderInfo>& infos,
                                            const juce::String& searchText, int pitchClassFilter, bool sortByType);

    // "12", "12 (3pc)" or "12 (2-5pc)"; for a folder that loads nothing, why: "0 (no
    // samples_data.json)" or "0 (invalid samples_data.json)".
    static juce::String infoText (const FolderInfo&);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Read access for tests.
    const juce::StringArray& getShownFolders() const noexcept { return shownFolders; }
    const std::map<juce::String, FolderInfo>& getFolderInfos() const noexcept { return folderInfos; }
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::ComboBox& getFilterBox() noexcept { return filterBox; }
    juce::ComboBox& getSortBox() noexcept { return sortBox; }
    juce::ListBox& getList() noexcept { return list; }
    juce::String getCountText() const { return countLabel.getText(); }

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void textEditorTextChanged (juce::TextEditor&) override;

    void chooseRow (int row);
    void updateList();

    ORVELLookAndFeel look;
    juce::File root;
    SearchBox searchBox;
    juce::ComboBox filterBox;
    juce::ListBox list;
    juce::Label countLabel;
    juce::StringArray allFolders;
    juce::StringArray shownFolders;
    std::map<juce::String, FolderInfo> folderInfos;
    juce::String currentFolder;
    juce::String locationHint;   // the count line when root is no folder
    juce::String searchText;
    int pitchClassFilter = 0;
    bool sortByType = false;
    bool folderChosen = false;
    juce::ComboBox sortBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderSelectorPopup)
};
