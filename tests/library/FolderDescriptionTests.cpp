/*
 * Checks that JSON is refused when it is nested too deeply, has too many digits, is too large or
 * does not come from a regular file, and that sample folder descriptions are read by fixed rules.
 * The SafeJson tests feed literal text and temporary files, and take a void value as the refusal.
 * The description tests turn literals into objects with parseObject and then ask for pitch
 * content, library type or the entry of a sample. The last two tests work on real folders, where a
 * description is found for an audio file and a sample key is resolved to a file.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "library/SafeJson.h"
#include "library/SampleFolderDescription.h"

#include <sys/stat.h>

namespace desc = SampleFolderDescription;

namespace
{
// Uses EXPECT because ASSERT can only be used in functions returning void. On bad JSON the failure
// is recorded with its text and the caller still gets the value.
juce::var parseObject (const juce::String& json)
{
    auto value = SafeJson::parse (json);
    EXPECT_TRUE (SafeJson::isObject (value)) << json;
    return value;
}

juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}
} // namespace

TEST (SafeJson, RefusesDeepNestingBeforeParsing)
{
    // The limit is inclusive: three open brackets pass with a limit of 3 and fail with 2.
    EXPECT_TRUE (SafeJson::nestingWithin ("[[[1]]]", 3));
    EXPECT_FALSE (SafeJson::nestingWithin ("[[[1]]]", 2));
    // The escaped quote does not end the string, so the three brackets after it are still text and
    // only the outer brace counts.
    EXPECT_TRUE (SafeJson::nestingWithin ("{\"a\": \"[[[[[[\\\"[[[\"}", 1)); // brackets in strings do not count
    EXPECT_TRUE (SafeJson::nestingWithin ("[1], [2], [3]", 1));               // siblings do not add up

    // Deep enough to overflow the stack of a recursive parser.
    const auto deep = repeated ("[", 200000) + repeated ("]", 200000);
    // A void result, rather than a crash, shows that the depth was checked before the recursion
    // began.
    EXPECT_TRUE (SafeJson::parse (deep).isVoid());
    EXPECT_TRUE (SafeJson::parse (repeated ("[", 64) + repeated ("]", 64)).isArray());
    // Together with the line above this fixes the limit of parse: 64 levels are read, 65 are
    // refused.
    EXPECT_TRUE (SafeJson::parse (repeated ("[", 65) + repeated ("]", 65)).isVoid());
}

// JUCE's parser sums integer digits in 64 bits and exponent digits in 32, so longer ones would
// overflow inside it.
TEST (SafeJson, RefusesNumbersTooLongForTheParser)
{
    // The rule counts digits and does not weigh the value: 1234567890123456789 would fit in 64
    // bits, but other numbers of 19 digits would not, so 18 is the limit. Exponents work the same
    // way with nine digits, as 999999999 fits in 32 bits and some numbers of ten digits do not.
    const std::pair<const char*, bool> cases[] = {
        { "{\"a\": 123456789012345678}", true },           // 18 digits
        { "{\"a\": 1234567890123456789}", false },         // 19
        { "{\"a\": -99999999999999999999.5}", false },     // the integer part is summed first
        { "{\"a\": 0.12345678901234567890123}", true },    // a fraction is read as a double
        { "{\"a\": 1e123456789}", true },                  // nine exponent digits (infinite, kept as a number)
        { "{\"a\": 1e1234567890}", false },                // ten
        { "{\"a\": 1.5E-0000000000000000000001}", true },  // leading zeros of an exponent are skipped
        { "{\"a\": 2E+12345678901}", false },
        { "{\"12345678901234567890123\": \"98765432109876543210987\"}", true }, // digits in strings
        { "[1, 22, 333]", true },
        { "[-1, - 2, -0.5e-3]", true },
        // The parser reads any character after a minus as a digit, so these quotes start no
        // string and the long runs after them are numbers.
        { "{\"a\": -\", \"b\": 1234567890123456789}", false },
        { "{\"a\": -x, \"b\": 1}", false },
        { "{\"a\": -", false },
        { "{\"a\": 'x\"', \"b\": 1234567890123456789}", false }, // a quote inside a single-quoted string
        { "{\"a\": '1234567890123456789'}", true },
    };
    for (const auto& [text, fits] : cases)
    {
        EXPECT_EQ (SafeJson::numbersFitTheParser (text), fits) << text;
        // Checks that parse applies the digit rule itself: a text gives void exactly when its
        // numbers do not fit.
        EXPECT_EQ (SafeJson::parse (text).isVoid(), ! fits) << text;
    }

    // The parser reads past a 0 character taken as a number's first digit.
    const char nulAfterMinus[] = "{\"a\": -\0" "2, \"b\": 1234567890123456789}";
    // The literal above is in two pieces because \0 followed directly by 2 would be read as one
    // octal escape. sizeof counts past the embedded 0, where strlen would stop, and the minus 1
    // leaves out the terminating one.
    const auto text = juce::String::createStringFromData (nulAfterMinus, (int) sizeof (nulAfterMinus) - 1);
    EXPECT_FALSE (SafeJson::numbersFitTheParser (text));
    EXPECT_TRUE (SafeJson::parse (text).isVoid());
}

TEST (SafeJson, ReadsOnlyBoundedRegularFiles)
{
    testfiles::TempFolder temp;
    const auto good = temp.child ("good.json");
    good.replaceWithText ("{\"a\": 1}");
    const auto array = temp.child ("array.json");
    array.replaceWithText ("[1, 2]");
    const auto broken = temp.child ("broken.json");
    broken.replaceWithText ("{\"a\": ");
    const auto big = temp.child ("big.json");
    big.replaceWithText ("{\"a\": \"" + repeated ("x", 2000) + "\"}");
    const auto fifo = temp.child ("fifo.json");
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ (0, ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600));

    EXPECT_TRUE (SafeJson::isObject (SafeJson::parseObjectFile (good)));
    EXPECT_TRUE (SafeJson::parseFile (array).isArray());
    // The array is valid JSON, as the line above shows, but parseObjectFile accepts only an object
    // at the top.
    EXPECT_TRUE (SafeJson::parseObjectFile (array).isVoid());
    EXPECT_TRUE (SafeJson::parseFile (broken).isVoid());
    EXPECT_TRUE (SafeJson::parseFile (temp.child ("missing.json")).isVoid());
    EXPECT_TRUE (SafeJson::parseFile (temp.get()).isVoid());
    EXPECT_TRUE (SafeJson::parseFile (fifo).isVoid()); // returns at once, no blocking open
    EXPECT_TRUE (SafeJson::isObject (SafeJson::parseFile (big)));
    // The file holds 2009 bytes, which the default limit allows and a limit of 1000 does not.
    EXPECT_TRUE (SafeJson::parseFile (big, 1000).isVoid());

    EXPECT_TRUE (SafeJson::isRegularFile (good));
    EXPECT_FALSE (SafeJson::isRegularFile (fifo));
    EXPECT_FALSE (SafeJson::isRegularFile (temp.get()));
    // The path exists and is no directory, but it is a device, so existence alone is not enough.
    EXPECT_FALSE (SafeJson::isRegularFile (juce::File ("/dev/null")));
}

TEST (SafeJson, ChecksNumbersAsDoublesBeforeTheyBecomeInts)
{
    // The cases below refer to these elements by index, so a new element belongs at the end.
    const auto values = SafeJson::parse ("[3, 2.9, -0.5, 11.99, 12, 1e300, -1e300, 99999999999999, \"4\", \" 5 \", \"x\", \"3x\", true, null, [1], {}, \"e\", \"-\"]");
    ASSERT_TRUE (values.isArray());

    // The first result is for toInt without limits, the second for the range 0 to 11. An empty
    // optional means that the element gives no usable number.
    struct Case { int index; std::optional<int> full, pitchClass; };
    // Fractions are cut towards zero, so -0.5 becomes 0 and 11.99 becomes 11, and both count as
    // pitch classes. Text is accepted when the whole of it is a number, with spaces around it
    // allowed: " 5 " gives 5, "3x" gives nothing. true gives 1, while null, arrays and objects
    // give nothing.
    const Case cases[] = {
        { 0, 3, 3 }, { 1, 2, 2 }, { 2, 0, 0 }, { 3, 11, 11 }, { 4, 12, std::nullopt },
        { 5, std::nullopt, std::nullopt }, { 6, std::nullopt, std::nullopt }, { 7, std::nullopt, std::nullopt },
        { 8, 4, 4 }, { 9, 5, 5 }, { 10, std::nullopt, std::nullopt }, { 11, std::nullopt, std::nullopt },
        { 12, 1, 1 }, { 13, std::nullopt, std::nullopt }, { 14, std::nullopt, std::nullopt }, { 15, std::nullopt, std::nullopt },
        { 16, std::nullopt, std::nullopt }, { 17, std::nullopt, std::nullopt },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.full, SafeJson::toInt (values[c.index])) << "element " << c.index;
        EXPECT_EQ (c.pitchClass, SafeJson::toInt (values[c.index], 0, 11)) << "element " << c.index;
    }

    // 1e300 has no int but is a valid double, so the two conversions answer differently for the
    // same element.
    EXPECT_EQ (std::optional<double> (1e300), SafeJson::toDouble (values[5]));
    EXPECT_EQ (std::optional<double> (2.9), SafeJson::toDouble (values[1]));
}

TEST (FolderDescription, ReadsPitchContentByTheOneRule)
{
    struct Case { const char* entry; std::vector<int> pitchClasses; bool invalid; };
    // Unusable elements are skipped and the rest are kept in order, duplicates included: [0, 4, 7,
    // 12] gives 0, 4, 7. An entry is invalid only when it lists something and nothing usable
    // remains, as in [12, -1]; an empty list is valid. An empty pitch_classes array still takes
    // precedence over note_names, but a value that is no array does not. Octave digits in a note
    // name are ignored, so "Bb3" gives 10.
    const Case cases[] = {
        { R"({"pitch_classes": [0, 4, 7, 12]})", { 0, 4, 7 }, false },
        { R"({"pitch_classes": [2.9]})", { 2 }, false },
        { R"({"pitch_classes": [7, 7, 0]})", { 7, 7, 0 }, false },
        { R"({"pitch_classes": [12, -1]})", {}, true },
        { R"({"pitch_classes": [1e300, 3]})", { 3 }, false },
        { R"({"pitch_classes": []})", {}, false },
        { R"({"note_names": ["C", "Eb", "G#"]})", { 0, 3, 8 }, false },
        { R"({"note_names": ["H"]})", {}, true },
        { R"({"note_names": ["Bb3", "cs", 5]})", { 10, 1 }, false },
        { R"({"pitch_classes": [], "note_names": ["C"]})", {}, false },
        { R"({"pitch_classes": "0", "note_names": ["D"]})", { 2 }, false },
        { R"({"midi_note": 60})", {}, false },
    };

    for (const auto& c : cases)
    {
        const auto content = desc::readPitchContent (parseObject (c.entry));
        EXPECT_EQ (c.pitchClasses, content.pitchClasses) << c.entry;
        EXPECT_EQ (c.invalid, content.isInvalid()) << c.entry;
    }
}

TEST (FolderDescription, ClassifiesTheLibraryType)
{
    struct Case { const char* json; int type; std::optional<juce::String> text; };
    // Letter case does not matter for the type, but the text comes back as written. An unknown
    // word has a text and no type, and a value that is no string has neither.
    const Case cases[] = {
        { R"({"_library_type": "loop"})", desc::libraryTypeLoop, juce::String ("loop") },
        { R"({"_library_type": "Loop"})", desc::libraryTypeLoop, juce::String ("Loop") },
        { R"({"_library_type": "phrase"})", desc::libraryTypePhrase, juce::String ("phrase") },
        { R"({"_library_type": "ONESHOT"})", desc::libraryTypeOneShot, juce::String ("ONESHOT") },
        { R"({"_library_type": "drums"})", desc::libraryTypeNone, juce::String ("drums") },
        { R"({"_library_type": 3})", desc::libraryTypeNone, std::nullopt },
        { R"({})", desc::libraryTypeNone, std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto description = parseObject (c.json);
        EXPECT_EQ (c.type, desc::libraryTypeOf (description)) << c.json;
        EXPECT_EQ (c.text, desc::libraryTypeText (description)) << c.json;
    }
}

TEST (FolderDescription, FindsTheEntryOfASampleName)
{
    // "Both" and "List" have a first match that is no object, followed by a usable entry under
    // another spelling, so the search has to go on past the first match.
    const auto description = parseObject (R"({
        "Kick": {"pitch_classes": [0]},
        "Snare.wav": {"pitch_classes": [1]},
        "hat": {"pitch_classes": [2]},
        "tom.wav": {"pitch_classes": [3]},
        "Both": 5, "Both.wav": {"pitch_classes": [4]},
        "List": [1], "list": {"pitch_classes": [6]},
        "_private": {"pitch_classes": [5]}
    })");

    struct Case { const char* name; int pitchClass; };
    // The name is also tried with .wav and in lower case, so "Tom" finds "tom.wav". The keys
    // themselves are not folded, which is why "kick" does not find "Kick". -1 stands for no pitch
    // class found.
    const Case cases[] = { { "Kick", 0 }, { "Snare", 1 }, { "HAT", 2 }, { "Tom", 3 }, { "Both", 4 }, { "kick", -1 }, { "", -1 }, { "List", 6 } };

    for (const auto& c : cases)
    {
        const auto entry = desc::findEntryForName (description, c.name);
        const auto content = desc::readPitchContent (entry);
        EXPECT_EQ (c.pitchClass, content.pitchClasses.empty() ? -1 : content.pitchClasses.front()) << c.name;
    }

    EXPECT_TRUE (desc::isSampleEntry ("Kick", description["Kick"]));
    // This value is an object like that of "Kick", so it is the leading underscore of the key that
    // rules it out.
    EXPECT_FALSE (desc::isSampleEntry ("_private", description["_private"]));
    EXPECT_FALSE (desc::isSampleEntry ("Both", description["Both"]));
    EXPECT_FALSE (desc::isSampleEntry ("List", description["List"])); // an array is no object
}

TEST (FolderDescription, FindsTheDescriptionOfAnAudioFile)
{
    testfiles::TempFolder temp;
    const auto folder = temp.child ("Pads");
    const auto samples = folder.getChildFile ("samples");
    // Creates the parent folder too, which the description written next needs.
    samples.createDirectory();
    folder.getChildFile (desc::fileName).replaceWithText (R"({"Pad": {"pitch_classes": [4]}})");

    EXPECT_TRUE (SafeJson::isObject (desc::readForFolder (folder)));
    // The samples folder has no description yet, so the one in its parent folder is used.
    EXPECT_TRUE (SafeJson::isObject (desc::readForAudioFile (samples.getChildFile ("Pad.wav"))));
    EXPECT_TRUE (SafeJson::isObject (desc::readForAudioFile (folder.getChildFile ("Pad.wav"))));

    // A file of its own in the audio folder wins, even when it is no object.
    samples.getChildFile (desc::fileName).replaceWithText ("[1]");
    // The result is void although the parent folder still has a valid description: there is no
    // falling back once the nearer file exists.
    EXPECT_TRUE (desc::readForAudioFile (samples.getChildFile ("Pad.wav")).isVoid());

    folder.getChildFile (desc::fileName).replaceWithText ("not json");
    EXPECT_TRUE (desc::readForFolder (folder).isVoid());
    EXPECT_TRUE (desc::readForFolder (temp.child ("None")).isVoid());
}

TEST (FolderDescription, ResolvesSampleKeysInsideTheAudioFolderOnly)
{
    testfiles::TempFolder temp;
    const auto dir = temp.child ("samples");
    // "hat.wav" and "Hat.wav" are two files only on a file system that tells letter case apart,
    // and the cases for them rely on that.
    for (auto name : { "kick.wav", "Pad C.flac", "Lead.WAV", "Bass.Wav", "Lead.ogg", "sub/Deep.wav", "Tone",
                       "Snare.wav", "hat.wav", "Hat.wav", "Ride.Flac" })
    {
        ASSERT_TRUE (dir.getChildFile (name).getParentDirectory().createDirectory());
        ASSERT_TRUE (dir.getChildFile (name).replaceWithText ("x"));
    }
    // This file really exists, so the empty results for the keys leading to it show that the path
    // was refused and not merely that nothing was found.
    temp.child ("Outside.wav").replaceWithText ("x");
    dir.getChildFile ("folder.wav").createDirectory();
    ASSERT_EQ (0, ::mkfifo (dir.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600));

    struct Case { juce::String key; juce::String expected; };
    // An empty expectation means that no file may be returned. An extension in the key is only a
    // hint: "kick.mp3" finds "kick.wav" because no file of the exact name exists.
    const Case cases[] = {
        { "kick.wav", "kick.wav" },
        { "kick", "kick.wav" },
        { "kick.mp3", "kick.wav" },
        { "Pad C.wav", "Pad C.flac" },
        { "Lead", "Lead.WAV" },                  // the upper-case try comes before the next extension
        { "Bass", "Bass.Wav" },                  // extension case ignored
        { "bass", "Bass.Wav" },                  // then the name in any letter case (Windows-made keys)
        { "snare.wav", "Snare.wav" },
        { "SNARE", "Snare.wav" },
        { "Hat.wav", "Hat.wav" },                // the exact name before any other case
        { "hat.wav", "hat.wav" },
        { "hat", "hat.wav" },
        { "ride.wav", "Ride.Flac" },
        { "KICK.mp3", "kick.wav" },
        { "Tone", "Tone" },
        { "tone", "Tone" },
        { "sub/Deep", "sub/Deep.wav" },
        { "Sub/deep.wav", "" },                  // keys in sub-folders only as written
        { "../Outside.wav", "" },
        { "../Outside", "" },
        { "sub/../../Outside.wav", "" },
        { temp.child ("Outside.wav").getFullPathName(), "" },
        { "~/anything.wav", "" },
        { "", "" },
        { "folder.wav", "" },                    // a directory is no sample
        { "pipe.wav", "" },                      // nor is a pipe
        { "missing", "" },
    };

    // One resolver answers the whole table, so an earlier lookup must not change a later one.
    desc::SampleFileResolver resolver (dir);
    for (const auto& c : cases)
    {
        const auto found = resolver.resolve (c.key);
        // A default File stands for no result. Calling getChildFile with an empty name would not
        // give that.
        const auto expected = c.expected.isEmpty() ? juce::File() : dir.getChildFile (c.expected);
        EXPECT_EQ (expected, found) << c.key;
    }
}
