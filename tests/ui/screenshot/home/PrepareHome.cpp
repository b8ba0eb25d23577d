// Prepares a home folder for the stand-alone screenshot test:
//   - a generated sample library in <home>/Samples (sine tones with "samples_data.json": a loop
//     folder, a one-shot folder and a folder described by note names),
//   - the settings file <home>/.config/Keyloom/ORVEL.settings pointing at it,
//   - the state of a real processor set up for one page, as "filterState" in the stand-alone
//     holder's own settings <home>/.config/Orvel.settings, which the program restores at start,
//   - <home>/points.txt: "<name> <x> <y>" per line, the centre of each tab in editor coordinates.
//
//   orvel_prepare_screenshot_home <home folder> <page>

#include "ScreenshotPages.h"
#include "TestFiles.h"
#include "processor/AppSettings.h"
#include "ui/pages/ORVELAudioProcessorEditor.h"

#include <cstdio>
#include <cstdlib>

std::map<juce::String, ScreenshotPageSetup>& screenshotPages()
{
    static std::map<juce::String, ScreenshotPageSetup> pages;
    return pages;
}

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int toneSeconds = 1;
// A held key shows only while its sample sounds: the note-named tones outlast the screenshot's
// wait for the held key (one minute).
constexpr int heldToneSeconds = 70;

struct Tone
{
    const char* file;
    double key;                 // MIDI key of the sine
    const char* description;    // the entry's JSON
};

bool writeFolder (const juce::File& folder, const char* libraryType, int seconds, std::initializer_list<Tone> tones)
{
    juce::String json ("{");
    if (libraryType != nullptr)
        json << "\"_library_type\": \"" << libraryType << "\"";

    for (const auto& tone : tones)
    {
        if (! testfiles::writeWav (folder.getChildFile (tone.file), sampleRate, 1, (int) sampleRate * seconds,
                                   testfiles::sine (testfiles::keyFrequency (tone.key), sampleRate, 0.3f)))
            return false;
        json << (json.length() > 1 ? ", " : "") << "\"" << tone.file << "\": " << tone.description;
    }
    json << "}";
    return folder.getChildFile ("samples_data.json").replaceWithText (json);
}

bool writeLibrary (const juce::File& root)
{
    return writeFolder (root.getChildFile ("Warm Loops"), "loop", toneSeconds,
                        { { "pad_c.wav", 60.0, R"({"pitch_classes": [0, 4, 7]})" },
                          { "pad_a.wav", 57.0, R"({"pitch_classes": [9, 0, 4]})" } })
           && writeFolder (root.getChildFile ("Glass Bells"), "oneshot", toneSeconds,
                           { { "bell_g.wav", 79.0, R"({"pitch_classes": [7]})" },
                             { "bell_d.wav", 74.0, R"({"pitch_classes": [2]})" } })
           && writeFolder (root.getChildFile ("Soft Keys"), nullptr, heldToneSeconds,
                           { { "C3.wav", 60.0, R"({"note_names": ["C"]})" },
                             { "E3.wav", 64.0, R"({"note_names": ["E"]})" },
                             { "G3.wav", 67.0, R"({"note_names": ["G"]})" } });
}

bool writeHolderState (const juce::File& home, ORVELAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::PropertiesFile::Options options;
    options.applicationName = "Orvel";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile holderSettings (home.getChildFile (".config/Orvel.settings"), options);
    holderSettings.setValue ("filterState", state.toBase64Encoding());
    return holderSettings.save();
}

bool writeTabPoints (const juce::File& home, ORVELAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* orvel = dynamic_cast<ORVELAudioProcessorEditor*> (editor.get());
    if (orvel == nullptr)
        return false;

    juce::String lines;
    auto& tabs = orvel->getTabs();
    for (int i = 0; i < tabs.getNumTabs(); ++i)
    {
        auto* button = tabs.getTabbedButtonBar().getTabButton (i);
        const auto centre = orvel->getLocalArea (button, button->getLocalBounds()).getCentre();
        lines << tabs.getTabNames()[i] << " " << centre.x << " " << centre.y << "\n";
    }

    processor.editorBeingDeleted (editor.get());
    editor.reset();
    return home.getChildFile ("points.txt").replaceWithText (lines, false, false, "\n");
}

int prepare (const juce::File& home, const juce::String& page)
{
    const auto setUp = screenshotPages().find (page);
    if (setUp == screenshotPages().end())
    {
        std::fprintf (stderr, "unknown page: %s\n", page.toRawUTF8());
        return 2;
    }

    const auto root = home.getChildFile ("Samples");
    if (! writeLibrary (root))
        return std::fprintf (stderr, "could not write the library\n"), 1;

    AppSettings::getInstance().setSamplesRoot (root);
    if (AppSettings::getInstance().getSamplesRoot() != root)
        return std::fprintf (stderr, "could not store the library location\n"), 1;

    ORVELAudioProcessor processor;
    setUp->second (processor, root);

    if (! writeHolderState (home, processor) || ! writeTabPoints (home, processor))
        return std::fprintf (stderr, "could not write the program's settings\n"), 1;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <home folder> <page>\n", argv[0]);
        return 2;
    }

    // Everything below the home: the settings files follow HOME.
    const auto home = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const juce::ScopedJuceInitialiser_GUI juce;
    const int result = prepare (home, argv[2]);
    AppSettings::deleteInstance();
    return result;
}
