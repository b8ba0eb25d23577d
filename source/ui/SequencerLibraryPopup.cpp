/*
 * Shows a library's folders, or the samples of one opened folder, in a single list box whose rows
 * are components with their own add buttons. The flag inFolderView decides which list updateList
 * fills, how many rows there are, which row type is made and how the controls are laid out.
 * Search, filter and sort changes all end in updateList, which derives the shown list from the
 * full one, sets the count text and refreshes the rows. Rows call back into the pop-up, which
 * hands the chosen files to its two function objects.
 */
#include "ui/SequencerLibraryPopup.h"

#include "library/SampleLibrary.h"
#include "ui/FolderSelectorPopup.h"
#include "ui/LibraryLocation.h"
#include "ui/LibraryListControls.h"

using namespace SequencerLibraryListing;

namespace
{
const juce::Colour popupBackground (0xff1a1a24);
const juce::Colour selectedTint (0x4c222222);
const juce::Colour dimmedWhite (0x80ffffff);
const juce::Colour faintLine (0x1affffff);
constexpr int rowHeight = 28;

void styleRowButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff222222));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

// The selection tint is translucent, so it goes over the opaque background, which must be filled
// first.
void paintRowBackground (juce::Graphics& g, bool selected)
{
    g.fillAll (popupBackground);
    if (selected)
        g.fillAll (selectedTint);
}
} // namespace

//==================================================================================================
FolderRowComponent::FolderRowComponent (SequencerLibraryPopup& popup) : owner (popup)
{
    styleRowButton (addButton);
    addButton.onClick = [this]
    {
        // The name is empty until show has been called once, and an empty name would stand for the
        // library root itself.
        if (folderName.isNotEmpty())
            owner.addFolder (folderName);
    };
    addAndMakeVisible (addButton);
}

// The list box reuses row components for other rows, so everything a row displays or acts on is
// replaced here.
void FolderRowComponent::show (const juce::String& name, const FolderInfo& newInfo, bool isSelected)
{
    folderName = name;
    info = newInfo;
    selected = isSelected;
    repaint();
}

void FolderRowComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    paintRowBackground (g, selected);

    // A folder that loads nothing says why, in the room of the type badge it cannot have.
    const bool loadsNothing = info.description != FolderInfo::Description::read;
    g.setFont (10.0f);
    g.setColour (dimmedWhite);
    // In a row 392 wide the button starts at 318. A readable folder has its info at 264 to 314,
    // its badge at 210 to 260 and its name at 4 to 206; a folder that loads nothing has its reason
    // at 186 to 314 and its name ends at 182.
    g.drawText (FolderSelectorPopup::infoText (info), loadsNothing ? w - 206 : w - 128, 0, loadsNothing ? 128 : 50, h,
                juce::Justification::centredRight, true);

    if (const auto* tag = LibraryListControls::tagForType (info.libraryType))
    {
        g.setFont (9.0f);
        g.setColour (juce::Colour (tag->colour));
        g.drawText (tag->text, w - 182, 0, 50, h, juce::Justification::centredRight, true);
    }

    g.setFont (12.0f);
    g.setColour (juce::Colours::white);
    g.drawText (folderName, 4, 0, loadsNothing ? w - 214 : w - 190, h, juce::Justification::centredLeft, true);
}

void FolderRowComponent::resized()
{
    addButton.setBounds (getWidth() - 74, 2, 70, getHeight() - 4);
}

void FolderRowComponent::mouseDown (const juce::MouseEvent&)
{
    owner.requestOpenFolder (folderName);
}

//==================================================================================================
SampleRowComponent::SampleRowComponent (SequencerLibraryPopup& popup) : owner (popup)
{
    styleRowButton (addButton);
    // The file is read when the button is clicked, so a reused row passes on the one last given to
    // show.
    addButton.onClick = [this] { owner.chooseSample (file); };
    addAndMakeVisible (addButton);
}

void SampleRowComponent::show (const SampleEntry& entry, bool isSelected)
{
    sampleName = entry.name;
    file = entry.file;
    pitchClassCount = entry.pitchClassCount;
    selected = isSelected;
    repaint();
}

void SampleRowComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    paintRowBackground (g, selected);

    if (pitchClassCount > 0)
    {
        g.setFont (10.0f);
        g.setColour (dimmedWhite);
        g.drawText (juce::String (pitchClassCount) + "pc", w - 113, 0, 30, h, juce::Justification::centredRight, true);
    }

    g.setFont (12.0f);
    g.setColour (juce::Colours::white);
    // In a row 392 wide the name runs from 4 to 275, the count from 279 to 309, and the button
    // starts at 313. Changing one of these widths means changing the others.
    g.drawText (sampleName, 4, 0, w - 121, h, juce::Justification::centredLeft, true);
}

void SampleRowComponent::resized()
{
    addButton.setBounds (getWidth() - 79, 2, 75, getHeight() - 4);
}

//==================================================================================================
SequencerLibraryPopup::SequencerLibraryPopup (SampleLibrary& lib, const juce::File& libraryRoot)
    : library (lib), root (libraryRoot)
{
    setLookAndFeel (&look);
    searchBox.addListener (this);
    addAndMakeVisible (searchBox);

    LibraryListControls::addPitchClassFilterItems (filterBox);
    filterBox.onChange = [this]
    {
        // Combo box ids start at 1 because 0 means no selection, so the filter value is the id
        // less one: id 1 is filterAll, id 9 is filterEightOrMore.
        filter = filterBox.getSelectedId() - 1;
        updateList();
    };
    addAndMakeVisible (filterBox);

    listBox.setModel (this);
    listBox.setRowHeight (rowHeight);
    listBox.setColour (juce::ListBox::backgroundColourId, popupBackground);
    addAndMakeVisible (listBox);

    LibraryListControls::styleCountLabel (countLabel);
    addAndMakeVisible (countLabel);

    backButton.onClick = [this] { closeFolder(); };
    // The back button, the add-all button and the title start hidden; openFolder shows them and
    // closeFolder hides them again.
    addChildComponent (backButton);
    addAllButton.onClick = [this] { addShownSamples(); };
    addChildComponent (addAllButton);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    addChildComponent (titleLabel);

    LibraryListControls::addSortItems (sortBox);
    sortBox.onChange = [this]
    {
        sortByType = sortBox.getSelectedId() == LibraryListControls::sortByTypeId;
        updateList();
    };
    addAndMakeVisible (sortBox);

    // These notifications arrive after the constructor has returned and run updateList once more;
    // filter and sortByType already hold the same choices, so the first list below is right
    // without them.
    filterBox.setSelectedId (1, juce::sendNotificationAsync);
    sortBox.setSelectedId (LibraryListControls::sortByNameId, juce::sendNotificationAsync);

    // The order matters: scanFolders walks allFolders, and updateList needs the folders, their
    // infos and the location hint.
    allFolders = library.rescanSampleFolders (root);
    locationHint = LibraryLocation::countLineHint (root);
    scanFolders();
    updateList();
}

// The list box and the components must let go of this object and of the look before the members
// are destroyed.
SequencerLibraryPopup::~SequencerLibraryPopup()
{
    searchBox.removeListener (this);
    listBox.setModel (nullptr);
    setLookAndFeel (nullptr);
}

void SequencerLibraryPopup::setRootPitchClass (int rootPitchClass)
{
    look.setRootPitchClass (rootPitchClass);
    repaint();
}

// Works from allFolders as last listed and does not look for new folders; clearing first drops the
// infos of names no longer in it.
void SequencerLibraryPopup::scanFolders()
{
    folderInfos.clear();
    for (const auto& name : allFolders)
        folderInfos[name] = scanFolderInfo (root.getChildFile (name));
}

void SequencerLibraryPopup::loadFolderSamples (const juce::String& folderName)
{
    allSamples = folderSamples (root.getChildFile (folderName));
}

void SequencerLibraryPopup::updateList()
{
    const bool narrowed = filter != filterAll || searchText.isNotEmpty();
    if (inFolderView)
    {
        // The namespace is spelled out because the member of the same name hides the function.
        shownSamples = SequencerLibraryListing::shownSamples (allSamples, searchText, filter);
        countLabel.setText (countText ((int) shownSamples.size(), (int) allSamples.size(), narrowed, "samples"),
                            juce::dontSendNotification);
    }
    else
    {
        shownFolders = FolderSelectorPopup::selectFolders (allFolders, folderInfos, searchText, filter, sortByType);
        countLabel.setText (locationHint.isNotEmpty() ? locationHint : countText (shownFolders.size(), allFolders.size(), narrowed, "folders"),
                            juce::dontSendNotification);
    }
    // updateContent makes the list box ask again for the row count and row components, so the
    // shown list must be replaced before it.
    listBox.updateContent();
    listBox.repaint();
}

// The filter choice carries over from the folder list, while the search text starts empty.
void SequencerLibraryPopup::openFolder (const juce::String& folderName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    inFolderView = true;
    openFolderName = folderName;
    searchText.clear();
    // The text is set without a notification, so textEditorTextChanged does not run; that is why
    // searchText is cleared by hand and updateList is called once, after the samples are loaded.
    searchBox.setText ({}, false);
    backButton.setVisible (true);
    addAllButton.setVisible (true);
    titleLabel.setVisible (true);
    titleLabel.setText (folderName, juce::dontSendNotification);
    loadFolderSamples (folderName);
    updateList();
    // The pop-up's size has not changed, but the layout depends on inFolderView, so it is redone
    // by hand.
    resized();
}

// Mirrors openFolder. The folders are not scanned again: the list is rebuilt from the infos
// gathered by scanFolders.
void SequencerLibraryPopup::closeFolder()
{
    JUCE_ASSERT_MESSAGE_THREAD
    inFolderView = false;
    openFolderName.clear();
    searchText.clear();
    searchBox.setText ({}, false);
    backButton.setVisible (false);
    addAllButton.setVisible (false);
    titleLabel.setVisible (false);
    updateList();
    resized();
}

// The name is captured by copy because the reference may point into the row that is deleted, and
// the pop-up through a SafePointer because it may be closed before the message arrives.
void SequencerLibraryPopup::requestOpenFolder (const juce::String& folderName)
{
    // Opening rebuilds the list, which deletes the row that is still in its press.
    juce::MessageManager::callAsync ([popup = juce::Component::SafePointer<SequencerLibraryPopup> (this), folderName]
    {
        if (popup != nullptr)
            popup->openFolder (folderName);
    });
}

// Adds every listed sample of the folder, whatever the search and filter say. It uses allSamples
// as its working list; the folder list does not read it, and openFolder loads it afresh.
void SequencerLibraryPopup::addFolder (const juce::String& folderName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    loadFolderSamples (folderName);
    if (! onFilesChosen || allSamples.empty())
        return;

    std::vector<juce::File> files;
    for (const auto& entry : allSamples)
        files.push_back (entry.file);
    onFilesChosen (files);
}

// Adds what the list shows, so search and filter apply: with 3 of 17 samples shown, 3 files are
// passed on. The call-out box is dismissed even if there was nothing to add.
void SequencerLibraryPopup::addShownSamples()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (onFilesChosen && ! shownSamples.empty())
    {
        std::vector<juce::File> files;
        for (const auto& entry : shownSamples)
            files.push_back (entry.file);
        onFilesChosen (files);
    }

    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void SequencerLibraryPopup::chooseSample (const juce::File& file)
{
    // The file is checked again on the click, as it may have gone from the disk since the folder
    // was listed.
    JUCE_ASSERT_MESSAGE_THREAD
    if (onSampleChosen && file.existsAsFile())
        onSampleChosen (file);
}

//==================================================================================================
int SequencerLibraryPopup::getNumRows()
{
    // Must agree with the list that refreshComponentForRow indexes, or rows would be read past its
    // end.
    return inFolderView ? (int) shownSamples.size() : shownFolders.size();
}

// The list box hands over the existing component, which must be either returned or deleted here.
// After a change of view it is of the other row type, so the cast gives null and it is replaced;
// the cast also gives null when there was none, and deleting null does nothing.
juce::Component* SequencerLibraryPopup::refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing)
{
    if (! juce::isPositiveAndBelow (row, getNumRows()))
    {
        delete existing;
        return nullptr;
    }

    if (inFolderView)
    {
        auto* component = dynamic_cast<SampleRowComponent*> (existing);
        if (component == nullptr)
        {
            delete existing;
            component = new SampleRowComponent (*this);
        }
        component->show (shownSamples[(size_t) row], isRowSelected);
        return component;
    }

    auto* component = dynamic_cast<FolderRowComponent*> (existing);
    if (component == nullptr)
    {
        delete existing;
        component = new FolderRowComponent (*this);
    }
    const auto& name = shownFolders[row];
    const auto found = folderInfos.find (name);
    // A folder without a scanned info is shown with a default FolderInfo rather than being
    // skipped, so row numbers stay in step with shownFolders.
    component->show (name, found != folderInfos.end() ? found->second : FolderInfo {}, isRowSelected);
    return component;
}

void SequencerLibraryPopup::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor != &searchBox)
        return;
    searchText = searchBox.getText();
    updateList();
}

void SequencerLibraryPopup::paint (juce::Graphics& g)
{
    g.fillAll (popupBackground);
    g.setColour (faintLine);
    g.drawRect (getLocalBounds(), 1);
}

// At 400 by 420 the folder list has one control row and a list 384 high; an open folder has two
// control rows and a list 356 high. Each cut is limited to the room that is left, so a small size
// gives empty bounds, not negative ones.
void SequencerLibraryPopup::resized()
{
    auto area = getLocalBounds().reduced (4);
    auto take = [] (juce::Rectangle<int>& from, int width) { return from.removeFromLeft (juce::jmin (from.getWidth(), width)); };
    auto gap = [&take] (juce::Rectangle<int>& from) { take (from, 4); };

    if (inFolderView)
    {
        auto top = area.removeFromTop (juce::jmin (area.getHeight(), 24));
        backButton.setBounds (take (top, 30));
        addAllButton.setBounds (top.removeFromRight (juce::jmin (top.getWidth(), 100)));
        titleLabel.setBounds (top.withTrimmedRight (4));
        area.removeFromTop (juce::jmin (area.getHeight(), 4));

        auto second = area.removeFromTop (juce::jmin (area.getHeight(), 24));
        searchBox.setBounds (take (second, 120));
        gap (second);
        filterBox.setBounds (take (second, 70));
        gap (second);
        countLabel.setBounds (second);
        sortBox.setVisible (false);
    }
    else
    {
        // Without a library there is nothing to search: the count line says where to choose one.
        auto top = area.removeFromTop (juce::jmin (area.getHeight(), 24));
        // This also brings the sort box back after the folder view has hidden it.
        for (auto* control : std::initializer_list<juce::Component*> { &searchBox, &filterBox, &sortBox })
            control->setVisible (locationHint.isEmpty());
        if (locationHint.isEmpty())
        {
            searchBox.setBounds (take (top, 100));
            gap (top);
            filterBox.setBounds (take (top, 70));
            gap (top);
            sortBox.setBounds (take (top, 65));
            gap (top);
        }
        // The count line takes what remains: 145 of 392 pixels beside the three boxes, or the
        // whole row when they are hidden and the hint needs the room.
        countLabel.setBounds (top);
    }

    area.removeFromTop (juce::jmin (area.getHeight(), 4));
    listBox.setBounds (area);
}
