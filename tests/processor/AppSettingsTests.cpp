/*
 * Checks the settings singleton against a throwaway home folder: where its file lies, which
 * samples root it gives back and when it writes. Each test makes its TemporaryHome before it first
 * touches AppSettings, because the expected paths are children of that home. The samples root is
 * the stored folder if that is usable, otherwise Music if it exists, otherwise an empty File.
 * Deleting the instance makes the next getInstance() read the file again.
 */
#include <gtest/gtest.h>

#include "TemporaryHome.h"
#include "processor/AppSettings.h"

using testfiles::TemporaryHome;

TEST (AppSettings, LivesInTheUsersConfigFolder)
{
    TemporaryHome home;
    EXPECT_EQ (home.child (".config/Keyloom/ORVEL.settings"), AppSettings::defaultSettingsFile());
    EXPECT_EQ (home.child (".config/Keyloom/ORVEL.settings"), AppSettings::getInstance().getFile());
    EXPECT_EQ (home.child ("Music"), AppSettings::defaultMusicFolder());

    const auto options = AppSettings::fileOptions();
    EXPECT_EQ (3000, options.millisecondsBeforeSaving);
    EXPECT_EQ (juce::PropertiesFile::storeAsXML, options.storageFormat);
    EXPECT_EQ (&AppSettings::getInstance(), &AppSettings::getInstance());
}

TEST (AppSettings, FirstRunFallsBackToTheMusicFolderAndWritesNothing)
{
    TemporaryHome home;
    auto& settings = AppSettings::getInstance();
    EXPECT_EQ (juce::File(), settings.getSamplesRoot()); // no music folder either

    ASSERT_TRUE (home.child ("Music").createDirectory());
    // The same instance sees the folder made a moment ago, so the fallback is worked out at each
    // call and not kept from the first one.
    EXPECT_EQ (home.child ("Music"), settings.getSamplesRoot());

    // Delete before looking, so that anything the instance would still save on its way out is on
    // disk by the time of the check.
    AppSettings::deleteInstance();
    EXPECT_FALSE (home.child (".config/Keyloom/ORVEL.settings").exists());
}

TEST (AppSettings, StoresAnExistingFolderAtOnce)
{
    TemporaryHome home;
    const auto library = home.child ("Samples Library");
    ASSERT_TRUE (library.createDirectory());
    ASSERT_TRUE (home.child ("Music").createDirectory());

    auto& settings = AppSettings::getInstance();
    int changes = 0;
    settings.onSamplesRootChanged = [&] { ++changes; };

    // Neither a missing folder nor an empty File may replace the value or call the listener.
    settings.setSamplesRoot (home.child ("does not exist"));
    settings.setSamplesRoot (juce::File());
    EXPECT_EQ (0, changes);
    EXPECT_EQ (home.child ("Music"), settings.getSamplesRoot());

    settings.setSamplesRoot (library);
    EXPECT_EQ (1, changes);
    EXPECT_EQ (library, settings.getSamplesRoot());

    // Written now, not 3000 ms later, as JUCE's XML properties.
    const auto file = home.child (".config/Keyloom/ORVEL.settings");
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::parseXML (file);
    ASSERT_NE (nullptr, xml);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    const auto* value = xml->getChildByName ("VALUE");
    ASSERT_NE (nullptr, value);
    EXPECT_EQ (juce::String ("samplesRoot"), value->getStringAttribute ("name"));
    EXPECT_EQ (library.getFullPathName(), value->getStringAttribute ("val"));

    // A missing folder keeps the previous value; a new instance reads the file back.
    settings.setSamplesRoot (home.child ("gone"));
    AppSettings::deleteInstance();
    EXPECT_EQ (library, AppSettings::getInstance().getSamplesRoot());

    // Deleting the stored folder outside the program gives the music folder again.
    ASSERT_TRUE (library.deleteRecursively());
    EXPECT_EQ (home.child ("Music"), AppSettings::getInstance().getSamplesRoot());
}

TEST (AppSettings, BrokenOrRelativeStoredValuesFallBack)
{
    TemporaryHome home;
    ASSERT_TRUE (home.child ("Music").createDirectory());
    const auto file = home.child (".config/Keyloom/ORVEL.settings");

    for (const auto& content : { juce::String ("not xml at all"),
                                 juce::String ("<PROPERTIES><VALUE name=\"samplesRoot\" val=\"relative/path\"/></PROPERTIES>"),
                                 juce::String ("<PROPERTIES><VALUE name=\"samplesRoot\" val=\"\"/></PROPERTIES>") })
    {
        // The old instance goes before the file is rewritten, so it cannot answer from memory and
        // the next one has to parse this content. create() also makes the missing parent folders.
        AppSettings::deleteInstance();
        ASSERT_TRUE (file.create());
        ASSERT_TRUE (file.replaceWithText (content));
        EXPECT_EQ (home.child ("Music"), AppSettings::getInstance().getSamplesRoot()) << content;
    }
}
