#pragma once

#include "TestFiles.h"
#include "processor/AppSettings.h"

#include <cstdlib>

namespace testfiles
{
// Points HOME at a fresh folder for one test (the settings file and the music folder follow it)
// and restores it afterwards, with the settings singleton rebuilt on both sides.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const auto* home = std::getenv ("HOME"))
            previousHome = home;
        AppSettings::deleteInstance();
        ::setenv ("HOME", folder.get().getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        AppSettings::deleteInstance();
        if (previousHome.isNotEmpty())
            ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
    }

    const juce::File& get() const { return folder.get(); }
    juce::File child (const juce::String& path) const { return folder.child (path); }

private:
    TempFolder folder;
    juce::String previousHome;

    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};
} // namespace testfiles
