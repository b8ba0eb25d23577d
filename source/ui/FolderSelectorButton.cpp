/*
 * Keeps the chosen folder's name together with a count and a warning flag taken from the library,
 * and draws them as button text and dot. Both setFolder and a choice in the pop-up end in
 * refreshText, but only the choice calls onFolderChosen. The count and flag are copies, so
 * refreshText must run again after the library's samples change.
 */
#include "ui/FolderSelectorButton.h"

#include "library/SampleLibrary.h"
#include "processor/AppSettings.h"
#include "ui/FolderSelectorPopup.h"
#include "ui/ORVELLookAndFeel.h"

FolderSelectorButton::FolderSelectorButton (SampleLibrary& libraryToUse)
    : library (libraryToUse)
{
    setButtonText ("Select folder...");
}

FolderSelectorButton::~FolderSelectorButton()
{
    if (auto* box = openBox.getComponent())
        box->dismiss();
}

void FolderSelectorButton::setFolder (const juce::String& newFolder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    folder = newFolder;
    refreshText();
}

void FolderSelectorButton::refreshText()
{
    JUCE_ASSERT_MESSAGE_THREAD

    sampleCount = 0;
    // Cleared before the early return, so that going back to no folder leaves no count or dot from
    // the previous one.
    sampleWithoutPitchClasses = false;

    if (folder.isEmpty())
    {
        setButtonText ("Select folder...");
        repaint();
        return;
    }

    sampleCount = library.getNumSamplesInFolder (folder);
    for (const auto& name : library.getSampleNamesInFolder (folder))
    {
        // A name for which no sample is found is passed over and does not set the dot; one sample
        // without pitch classes is enough to end the search.
        if (const auto* sample = library.lockedFindSample (name); sample != nullptr && sample->pitchClasses.empty())
        {
            sampleWithoutPitchClasses = true;
            break;
        }
    }

    setButtonText (sampleCount > 0 ? folder + " (" + juce::String (sampleCount) + ")" : folder);
    repaint();
}

void FolderSelectorButton::paint (juce::Graphics& g)
{
    juce::TextButton::paint (g);

    if (sampleWithoutPitchClasses)
    {
        g.setColour (juce::Colour (0xffff9800));
        g.fillEllipse ((float) getWidth() - 12.0f, 4.0f, 8.0f, 8.0f);
    }
}

std::unique_ptr<FolderSelectorPopup> FolderSelectorButton::createPopup()
{
    auto popup = std::make_unique<FolderSelectorPopup> (library, AppSettings::getInstance().getSamplesRoot());
    popup->setCurrentFolder (folder);
    // Under any other look and feel the pop-up keeps its own default root.
    if (auto* orvelLook = dynamic_cast<ORVELLookAndFeel*> (&getLookAndFeel()))
        popup->setRootPitchClass (orvelLook->getRootPitchClass());
    popup->onFolderSelected = [button = SafePointer<FolderSelectorButton> (this)] (const juce::String& chosen)
    {
        if (button != nullptr)
            button->folderSelected (chosen);
    };
    // The call-out box fits itself to its content, so the size must be set before launch. Later
    // filtering does not change it.
    popup->setSize (FolderSelectorPopup::popupWidth, FolderSelectorPopup::heightForRows (popup->getShownFolders().size()));
    return popup;
}

void FolderSelectorButton::openPopup (juce::Component* boxParent)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto target = boxParent != nullptr ? boxParent->getLocalArea (this, getLocalBounds()) : getScreenBounds();
    // The target is in boxParent's coordinates when there is one and in screen coordinates
    // otherwise, as the call-out box expects. The box takes ownership of the pop-up.
    openBox = &juce::CallOutBox::launchAsynchronously (createPopup(), target, boxParent);
}

void FolderSelectorButton::clicked()
{
    openPopup();
}

void FolderSelectorButton::folderSelected (const juce::String& chosen)
{
    // Stored and shown before the callback, so a listener that calls getFolder or getSampleCount
    // already gets the new values.
    folder = chosen;
    refreshText();

    if (onFolderChosen)
        onFolderChosen (chosen);
}
