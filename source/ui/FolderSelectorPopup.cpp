/*
 * Builds the folder pop-up as one component that is also its list's model and its search box's
 * listener. The constructor reads the folders and their descriptions once; after that a new search
 * text, filter or sort order is stored in a member and updateList derives shownFolders from
 * allFolders again, without going back to the disk. Counting, painting and choosing rows all index
 * shownFolders, so a row number has meaning only against its latest content.
 */
#include "ui/FolderSelectorPopup.h"

#include "library/SampleFolderDescription.h"
#include "library/SampleLibrary.h"
#include "ui/InterFonts.h"
#include "ui/LibraryLocation.h"
#include "ui/LibraryListControls.h"
#include "ui/TextFolding.h"

#include <algorithm>

namespace
{
const juce::Colour popupBackground (0xff1a1a24);
const juce::Colour faintLine (0x1affffff);
const juce::Colour dimmedWhite (0x80ffffff);
const juce::Colour currentFolderColour (0xff6d5fbf);
constexpr int topRowHeight = 24;
constexpr int gap = 4;
constexpr int minimumRows = 6, maximumRows = 15;

constexpr int eightOrMore = 8;

// Matches when the filter lies within the folder's range: a folder of 2 to 5 pitch classes passes
// filters 2, 3, 4 and 5. Filter 8 skips the test of the minimum, so a folder of 9 to 11 passes it
// too. A folder without an entry, or with a maximum of 0, passes filter 0 alone.
bool passesFilter (const FolderInfo* info, int filter)
{
    if (filter == 0)
        return true;
    return info != nullptr && info->maxPitchClasses >= filter && (filter == eightOrMore || info->minPitchClasses <= filter);
}

const FolderInfo* findInfo (const std::map<juce::String, FolderInfo>& infos, const juce::String& name)
{
    const auto it = infos.find (name);
    return it != infos.end() ? &it->second : nullptr;
}
} // namespace

FolderSelectorPopup::FolderSelectorPopup (SampleLibrary& library, const juce::File& rootToList)
    : root (rootToList)
{
    setLookAndFeel (&look);

    searchBox.addListener (this);
    addAndMakeVisible (searchBox);

    LibraryListControls::addPitchClassFilterItems (filterBox);
    filterBox.setSelectedId (1, juce::dontSendNotification);
    filterBox.onChange = [this]
    {
        // Item ids start at 1, so id 4 ("3 PCs") gives filter 3. With nothing selected the id is
        // 0, and jmax turns the resulting -1 into 0, which lists all folders.
        pitchClassFilter = juce::jmax (0, filterBox.getSelectedId() - 1);
        updateList();
    };
    addAndMakeVisible (filterBox);

    LibraryListControls::styleCountLabel (countLabel);
    addAndMakeVisible (countLabel);

    LibraryListControls::addSortItems (sortBox);
    sortBox.setSelectedId (LibraryListControls::sortByNameId, juce::dontSendNotification);
    sortBox.onChange = [this]
    {
        sortByType = sortBox.getSelectedId() == LibraryListControls::sortByTypeId;
        updateList();
    };
    addAndMakeVisible (sortBox);

    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, popupBackground);
    addAndMakeVisible (list);

    // These steps depend on one another: the descriptions are read for the folders just found, and
    // updateList needs both lists and the hint to fill the rows and the count line.
    allFolders = library.rescanSampleFolders (root);
    folderInfos = scanFolderInfos (root, allFolders);
    locationHint = LibraryLocation::countLineHint (root);
    updateList();
}

FolderSelectorPopup::~FolderSelectorPopup()
{
    // The search box and the list hold pointers to this object, and the component itself draws
    // with look, a member. Undoing the links first keeps them from reaching a half-destroyed
    // pop-up while the members go.
    searchBox.removeListener (this);
    list.setModel (nullptr);
    setLookAndFeel (nullptr);
}

void FolderSelectorPopup::setCurrentFolder (const juce::String& folder)
{
    currentFolder = folder;
    list.repaint();
}

void FolderSelectorPopup::setRootPitchClass (int rootPitchClass)
{
    look.setRootPitchClass (rootPitchClass);
    repaint();
}

int FolderSelectorPopup::heightForRows (int rows) noexcept
{
    // The 36 is the top row (24) and the three gaps of 4 that resized leaves above it, below it
    // and under the list. So 10 rows give 276, 2 rows the 180 of six and 40 rows the 396 of
    // fifteen. A change to that layout has to be matched here.
    return juce::jlimit (minimumRows, maximumRows, rows) * rowHeight + 36;
}

juce::StringArray FolderSelectorPopup::selectFolders (const juce::StringArray& folders,
                                                      const std::map<juce::String, FolderInfo>& infos,
                                                      const juce::String& text, int filter, bool byType)
{
    juce::StringArray shown;
    for (const auto& name : folders)
        if (TextFolding::containsIgnoringCase (name, text) && passesFilter (findInfo (infos, name), filter))
            shown.add (name);

    const auto typeOf = [&infos] (const juce::String& name)
    {
        const auto* info = findInfo (infos, name);
        return info != nullptr ? info->libraryType : 0;
    };

    std::sort (shown.begin(), shown.end(), [&] (const juce::String& a, const juce::String& b)
    {
        // The type decides first and the name breaks ties: "Zed" of type 1 comes before "Alpha" of
        // type 2. Folders without an entry count as type 0 and come before both.
        if (byType)
            if (const int ta = typeOf (a), tb = typeOf (b); ta != tb)
                return ta < tb;
        return TextFolding::compareIgnoringCase (a, b) < 0;
    });
    return shown;
}

juce::String FolderSelectorPopup::infoText (const FolderInfo& info)
{
    if (info.description == FolderInfo::Description::missing)
        return "0 (no samples_data.json)";
    if (info.description == FolderInfo::Description::unreadable)
        return "0 (invalid samples_data.json)";

    const juce::String count (info.sampleCount);
    if (info.minPitchClasses <= 0 || info.maxPitchClasses <= 0)
        return count;
    if (info.minPitchClasses == info.maxPitchClasses)
        return count + " (" + juce::String (info.minPitchClasses) + "pc)";
    return count + " (" + juce::String (info.minPitchClasses) + "-" + juce::String (info.maxPitchClasses) + "pc)";
}

void FolderSelectorPopup::updateList()
{
    shownFolders = selectFolders (allFolders, folderInfos, searchText, pitchClassFilter, sortByType);

    // With 5 of 40 folders passing, the line reads "5/40"; without search text and filter it reads
    // "40 folders". The location hint takes precedence over both.
    const bool narrowed = pitchClassFilter != 0 || searchText.isNotEmpty();
    countLabel.setText (locationHint.isNotEmpty() ? locationHint
                        : narrowed ? juce::String (shownFolders.size()) + "/" + juce::String (allFolders.size())
                                   : juce::String (allFolders.size()) + " folders",
                        juce::dontSendNotification);

    list.updateContent();
    // The new content may have as many rows as the old with other names in them, so the rows are
    // repainted explicitly.
    list.repaint();
}

//==================================================================================================
void FolderSelectorPopup::paint (juce::Graphics& g)
{
    g.fillAll (popupBackground);
    g.setColour (faintLine);
    g.drawRect (getLocalBounds(), 1);
}

void FolderSelectorPopup::resized()
{
    auto area = getLocalBounds().reduced (gap);
    auto top = area.removeFromTop (topRowHeight);

    // Without a library there is nothing to search: the count line says where to choose one.
    for (auto* control : std::initializer_list<juce::Component*> { &searchBox, &filterBox, &sortBox })
        control->setVisible (locationHint.isEmpty());

    if (locationHint.isEmpty())
    {
        searchBox.setBounds (top.removeFromLeft (100));
        top.removeFromLeft (gap);
        filterBox.setBounds (top.removeFromLeft (70));
        top.removeFromLeft (gap);
        sortBox.setBounds (top.removeFromLeft (65));
        top.removeFromLeft (gap);
    }
    // The label takes what the controls leave: at the pop-up's width of 300 that is 292 - 247 = 45
    // pixels, or the whole 292 when the hint is shown.
    countLabel.setBounds (top);

    area.removeFromTop (gap);
    list.setBounds (area);
}

//==================================================================================================
int FolderSelectorPopup::getNumRows()
{
    return shownFolders.size();
}

void FolderSelectorPopup::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, shownFolders.size()))
        return;

    const auto& name = shownFolders[row];
    const bool current = name == currentFolder;

    if (selected)
        g.fillAll (juce::Colour (0xff222222));
    else if (current)
        g.fillAll (juce::Colour (0x4c222222));

    const auto* info = findInfo (folderInfos, name);
    const auto shownInfo = info != nullptr ? *info : FolderInfo();

    // A folder that loads nothing says why, in the room of the type tag it cannot have.
    const bool loadsNothing = shownInfo.description != FolderInfo::Description::read;
    g.setColour (dimmedWhite);
    g.setFont (juce::Font (10.0f));
    g.drawText (infoText (shownInfo), loadsNothing ? width - 134 : width - 74, 0, loadsNothing ? 130 : 70, height,
                juce::Justification::centredRight, true);

    float markHeight = 10.0f;
    int reserved = loadsNothing ? 56 : 0;
    if (const auto* tag = LibraryListControls::tagForType (shownInfo.libraryType))
    {
        markHeight = 9.0f;
        reserved = 50;
        g.setColour (juce::Colour (tag->colour));
        g.setFont (juce::Font (markHeight));
        g.drawText (tag->text, width - 128, 0, 50, height, juce::Justification::centredRight, true);
    }

    int x = 4;
    if (current)
    {
        // The tick comes from Inter, which has the glyph.
        g.setColour (currentFolderColour);
        g.setFont (InterFonts::regular (markHeight));
        g.drawText (juce::String::charToString ((juce::juce_wchar) 0x2713), 2, 0, 14, height, juce::Justification::centred, false);
        x = 18;
    }

    g.setColour (current ? currentFolderColour : juce::Colours::white);
    g.setFont (juce::Font (12.0f));
    // The name ends 4 pixels before what stands to its right. Beside a type tag it ends at width -
    // 132 and the tag's box begins at width - 128; beside a reason for loading nothing it ends at
    // width - 138, before the box at width - 134. The offsets in these drawText calls have to
    // change together.
    g.drawText (name, x, 0, juce::jmax (0, width - x - reserved - 82), height, juce::Justification::centredLeft, true);
}

void FolderSelectorPopup::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    chooseRow (row);
}

void FolderSelectorPopup::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    chooseRow (row);
}

void FolderSelectorPopup::chooseRow (int row)
{
    // A double click also delivers single clicks; the pop-up reports one folder in its life.
    if (folderChosen || ! juce::isPositiveAndBelow (row, shownFolders.size()))
        return;

    // Set before the callback, so that a click arriving while it runs is ignored.
    folderChosen = true;
    const auto folder = shownFolders[row];
    // The callback may delete the pop-up. The folder name is a local copy and this pointer then
    // turns null, so no member is touched afterwards.
    const SafePointer<FolderSelectorPopup> self (this);

    if (onFolderSelected)
        onFolderSelected (folder);

    if (self != nullptr)
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
}

void FolderSelectorPopup::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor != &searchBox)
        return;

    searchText = searchBox.getText();
    updateList();
}
