#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class FolderSelectorPopup;
class SampleLibrary;

// The one way a page picks a sample folder: shows the folder with its number of loaded samples,
// an orange dot when a loaded sample of it has no pitch classes, and opens FolderSelectorPopup in a
// call-out box when clicked. A folder chosen there is stored, shown and reported through
// onFolderChosen. Message thread only. The pop-up may outlive the button: it reaches the button
// through a SafePointer, and the button dismisses its open box when it goes.
class FolderSelectorButton : public juce::TextButton
{
public:
    explicit FolderSelectorButton (SampleLibrary& library);
    ~FolderSelectorButton() override;

    std::function<void (const juce::String&)> onFolderChosen;

    // Stores the folder and refreshes the text; reports nothing.
    void setFolder (const juce::String& folder);
    const juce::String& getFolder() const noexcept { return folder; }

    // Re-reads the count and the dot from the library (locks it fully for each look-up).
    void refreshText();

    int getSampleCount() const noexcept { return sampleCount; }
    bool hasSampleWithoutPitchClasses() const noexcept { return sampleWithoutPitchClasses; }

    // The pop-up for the current library location, marking this button's folder and reporting to
    // this button.
    std::unique_ptr<FolderSelectorPopup> createPopup();

    // Opens the pop-up in a call-out box pointing at the button: on the desktop, or inside
    // boxParent when one is given (a parent of this button).
    void openPopup (juce::Component* boxParent = nullptr);

    // The call-out box opened last, while it is there.
    juce::CallOutBox* getOpenBox() const noexcept { return openBox.getComponent(); }

    void paint (juce::Graphics&) override;

protected:
    using juce::TextButton::clicked;
    void clicked() override;

private:
    void folderSelected (const juce::String& chosen);

    SampleLibrary& library;
    juce::String folder;
    int sampleCount = 0;
    bool sampleWithoutPitchClasses = false;
    juce::Component::SafePointer<juce::CallOutBox> openBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderSelectorButton)
};
