/*
 * Writes the demo library to a temporary folder and reads it back through the same loading and key
 * mapping that serve other sample folders. The table in DemoLibrary::folders() is the reference:
 * names, notes and lengths found on disk are compared with it. Each test writes its own copy, so
 * the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include "DemoLibrary.h"
#include "TestFiles.h"
#include "library/KeyMapping.h"
#include "library/SampleLibrary.h"

namespace
{
// Looks a folder up in the demo table by its exact name. An unknown name throws, which GoogleTest
// reports as a failure of the calling test.
const DemoLibrary::Folder& folderNamed (const juce::String& name)
{
    for (const auto& folder : DemoLibrary::folders())
        if (folder.name == name)
            return folder;
    throw std::runtime_error ("no such demo folder");
}
} // namespace

TEST (DemoLibrary, ReadsBackAsTheLibraryItDescribes)
{
    testfiles::TempFolder temp;
    const auto root = temp.child ("demo");
    ASSERT_TRUE (DemoLibrary::write (root));

    SampleLibrary library;
    // StringArray compares element by element, so the order of the folders is checked as well as
    // their names.
    EXPECT_EQ (library.listSampleFolders (root), (juce::StringArray { "Demo Keys", "Demo Pads", "Demo Plucks" }));
    EXPECT_EQ (SampleLibrary::listOneShotFolders (root), juce::StringArray { "Demo Plucks" });
    EXPECT_FALSE (SampleLibrary::isOneShotFolder (root.getChildFile ("Demo Pads")));

    for (const auto& folder : DemoLibrary::folders())
    {
        SCOPED_TRACE (folder.name);
        ASSERT_TRUE (library.loadFolder (root.getChildFile (folder.name), folder.name));
        EXPECT_EQ (library.getNumSamplesInFolder (folder.name), (int) folder.samples.size());
        for (const auto& written : folder.samples)
        {
            const auto* sample = library.lockedFindSample (written.name);
            ASSERT_NE (sample, nullptr) << written.name;
            EXPECT_EQ (sample->pitchClasses, DemoLibrary::pitchClassesOf (written));
            ASSERT_NE (sample->buffer, nullptr);
            // Frames divided by the sample rate give seconds, and the length may differ from the
            // table by a millisecond.
            EXPECT_NEAR (sample->getNumFrames() / sample->sampleRate, written.seconds, 0.001);
            // A peak above 0.1 shows that the file holds sound and not just the right number of
            // frames.
            EXPECT_GT (sample->buffer->getMagnitude (0, sample->getNumFrames()), 0.1f);
        }
    }

    EXPECT_EQ (folderNamed ("Demo Pads").samples.front().midiNotes, (std::vector<int> { 60, 64, 67 }));
}

TEST (DemoLibrary, KeyboardFolderMapsEachToneToItsNamedKey)
{
    testfiles::TempFolder temp;
    const auto root = temp.child ("demo");
    ASSERT_TRUE (DemoLibrary::write (root));

    SampleLibrary library;
    const auto folder = root.getChildFile ("Demo Keys");
    ASSERT_TRUE (library.loadFolder (folder, "Demo Keys"));
    const auto map = KeyMapping::buildKeyMapForFolder (library, folder, "Demo Keys", 0, 0, true, true, nullptr);

    const auto& tones = folderNamed ("Demo Keys").samples;
    ASSERT_EQ (map->zones.size(), tones.size());
    EXPECT_TRUE (map->unmappedNames.empty());
    for (const auto& tone : tones)
    {
        SCOPED_TRACE (tone.name);
        const auto zone = std::find_if (map->zones.begin(), map->zones.end(),
                                        [&] (const KeyMapping::Zone& z) { return z.name == tone.name.toStdString(); });
        // Has to stop the test on a missing tone, because the lines below dereference the
        // iterator.
        ASSERT_NE (zone, map->zones.end());
        EXPECT_EQ (zone->rootKey, tone.midiNotes.front());
        EXPECT_NEAR (zone->tuneCents, 0.0, 5.0);
    }
    // Every key of the playable range reaches a tone.
    for (int key = 36; key <= 96; ++key)
        EXPECT_FALSE (map->keyZones[(size_t) key].empty()) << key;
}

TEST (DemoLibrary, WritesTheSameBytesEveryTime)
{
    testfiles::TempFolder temp;
    ASSERT_TRUE (DemoLibrary::write (temp.child ("a")));
    ASSERT_TRUE (DemoLibrary::write (temp.child ("b")));

    const auto files = temp.child ("a").findChildFiles (juce::File::findFiles, true);
    // Without this an empty folder would pass, as the loop below would compare nothing.
    ASSERT_GT (files.size(), 10);
    for (const auto& file : files)
    {
        // The path relative to the first copy leads to the file of the same name in the second.
        const auto twin = temp.child ("b").getChildFile (file.getRelativePathFrom (temp.child ("a")));
        EXPECT_TRUE (file.hasIdenticalContentTo (twin)) << file.getFullPathName();
    }
}
