// Writes the demo library into a folder and, with --use-if-unset, makes it the library location
// when the user's settings file names none yet.
//
//   orvel_demo_library <folder> [--use-if-unset]
//
// Prints what it did; exits 1 when the library could not be written.
#include "DemoLibrary.h"
#include "processor/AppSettings.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    // An option in place of the folder (--help) is a mistake, not a folder to write into.
    if (argc < 2 || argc > 3 || juce::String (argv[1]).startsWith ("-") || (argc == 3 && juce::String (argv[2]) != "--use-if-unset"))
    {
        std::fputs ("usage: orvel_demo_library <folder> [--use-if-unset]\n", stderr);
        return 2;
    }

    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    if (! DemoLibrary::write (root))
    {
        std::fprintf (stderr, "could not write the demo library into %s\n", root.getFullPathName().toRawUTF8());
        return 1;
    }

    if (argc == 3)
    {
        auto options = AppSettings::fileOptions();
        options.millisecondsBeforeSaving = -1; // saved below; no message loop runs here
        juce::PropertiesFile settings (AppSettings::defaultSettingsFile(), options);
        if (settings.getValue (AppSettings::samplesRootKey).isEmpty())
        {
            settings.setValue (AppSettings::samplesRootKey, root.getFullPathName());
            if (! settings.save())
            {
                std::fprintf (stderr, "could not write %s\n", settings.getFile().getFullPathName().toRawUTF8());
                return 1;
            }
            std::printf ("Library location set to the demo library: %s (stored in %s)\n",
                         root.getFullPathName().toRawUTF8(), settings.getFile().getFullPathName().toRawUTF8());
        }
    }
    return 0;
}
