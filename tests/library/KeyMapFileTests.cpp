/*
 * Checks how a sample folder's key-map JSON is read, merged with the library's own description,
 * turned into a key map and written back. Most tests build a real temporary folder of generated
 * WAV files and JSON text, load it into a SampleLibrary where a map is needed, and then compare
 * the zones that buildKeyMapForFolder returns. The rest call the parsing helpers directly, or call
 * writeSampleRoot and parse the file it leaves on disk. The WAV files and the description must
 * exist before loadFolder runs, while the key-map file may change between builds, because a build
 * sees its current content.
 */
#include <gtest/gtest.h>

#include "library/KeyMapFile.h"
#include "library/SampleLibrary.h"
#include "TestFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace KeyMapping;

namespace
{
// The WAV writer and the sine generator both take this rate, so a generated tone keeps its
// intended pitch when the file is read back.
constexpr double rate = 44100.0;

// The null line-ending argument makes JUCE write the text as it stands, so the tests control the
// exact bytes. A failed ASSERT leaves this helper only; the calling test is marked failed but
// carries on.
void writeText (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
}

// A short silent WAV: enough for the library, never measured (callers give no pitch classes).
void writeSilence (const juce::File& file)
{
    ASSERT_TRUE (testfiles::writeWav (file, rate, 1, 64, testfiles::constant (0.0f)));
}

// The key may be fractional: 69.2 is a tone 20 cents above key 69. The default half second gives
// 22050 frames, which leaves the pitch measurement something to work on, unlike the 64 silent
// frames above.
void writeSine (const juce::File& file, double key, double seconds = 0.5)
{
    ASSERT_TRUE (testfiles::writeWav (file, rate, 1, (int) (seconds * rate), testfiles::sine (testfiles::keyFrequency (key), rate)));
}

// Returns a pointer into the map's own zones, so it is valid only while the map lives. One-line
// checks on a freshly built map work because the temporary shared_ptr lasts until the end of the
// full expression. Null means that no zone has that name.
const Zone* findZone (const KeyMap& map, const std::string& name)
{
    for (const auto& z : map.zones)
        if (z.name == name)
            return &z;
    return nullptr;
}

// Binary mode stops the stream from translating line ends, so two results are equal only if the
// files match byte for byte.
std::string fileBytes (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

juce::var parsedFile (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString());
}

// Gives a void var if the file has no "samples" or does not parse to an object.
juce::var samplesOf (const juce::File& folder)
{
    return parsedFile (folder.getChildFile (keyMapFileName)).getProperty ("samples", {});
}

// Lists the names in the order the object stores them, which is file order after parsing, so
// comparing the result also checks that a rewrite kept the order. A non-object gives an empty list
// too, hence the separate isObject check where an empty object is expected.
juce::StringArray propertyNames (const juce::var& object)
{
    juce::StringArray names;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            names.add (p.name.toString());
    return names;
}

// A folder of silent, unpitched samples listed in its description, loaded under the key "Keys".
struct Folder
{
    // Declared before the library so that it is destroyed after it: the folder outlives the object
    // that loaded from it.
    testfiles::TempFolder temp;
    SampleLibrary library;

    // Writes one WAV and one description line per name, then loads the folder. The extra text goes
    // before the closing "_library_type" line, which has no comma after it, so any extra must end
    // in a comma to keep the JSON valid.
    explicit Folder (const juce::StringArray& names, const juce::String& descriptionExtra = {})
    {
        juce::String description = "{\n";
        for (const auto& n : names)
        {
            writeSilence (temp.child (n + ".wav"));
            description << "  \"" << n << ".wav\": {},\n";
        }
        description << descriptionExtra << "  \"_library_type\": \"oneshot\"\n}\n";
        writeText (temp.child ("samples_data.json"), description);
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and gtest
        // does not allow that in a constructor.
        EXPECT_TRUE (library.loadFolder (temp.get(), "Keys"));
    }

    // Needs no reload of the library: the next build picks up the new text.
    void writeKeyMap (const juce::String& text) { writeText (temp.child (keyMapFileName), text); }

    // The defaults leave the choice of mode to the file or to auto (0); 1 is stretch and 2 is
    // chromatic. The fixed true is the tuning switch. With readStored false, neither the key-map
    // file nor the stored notes of the description count.
    std::shared_ptr<const KeyMap> build (int mode = 0, int shift = 0, const std::map<juce::String, double>* session = nullptr,
                                         bool readStored = true)
    {
        return buildKeyMapForFolder (library, temp.get(), "Keys", mode, shift, true, readStored, session);
    }
};
} // namespace

// One known extension is removed, whatever its case, and only when it is the whole ending:
// "x.mp3.wav" keeps its inner ".mp3", and "x.wav2" is left as it is.
TEST (KeyMapFile, StripAudioExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Piano_C3.wav", "Piano_C3" }, { "Piano_C3.WAV", "Piano_C3" }, { "x.aiff", "x" }, { "x.AIF", "x" },
        { "x.m4a", "x" }, { "x.mp3.wav", "x.mp3" }, { ".wav", "" }, { "Piano", "Piano" }, { "x.wav2", "x.wav2" },
        { "x.flac", "x" }, { "x.Ogg", "x" }, { "", "" },
    };
    for (const auto& [name, stripped] : cases)
        EXPECT_EQ (stripAudioExtension (name), juce::String (stripped)) << name;
}

// Anything unusable comes back as a void var, so callers have a single failure case to test,
// whether the path is empty, a directory, missing or malformed.
TEST (KeyMapFile, ReadJsonFileIsBounded)
{
    testfiles::TempFolder temp;
    EXPECT_TRUE (readJsonFile (juce::File()).isVoid());
    EXPECT_TRUE (readJsonFile (temp.get()).isVoid());
    EXPECT_TRUE (readJsonFile (temp.child ("missing.json")).isVoid());

    writeText (temp.child ("broken.json"), "{ \"a\": ");
    EXPECT_TRUE (readJsonFile (temp.child ("broken.json")).isVoid());

    // These 5000 nested arrays are well-formed JSON, so it is the nesting depth that gets refused
    // and not the syntax. A recursive parser without a limit would use more stack for every level.
    writeText (temp.child ("deep.json"), juce::String::repeatedString ("[", 5000) + juce::String::repeatedString ("]", 5000));
    EXPECT_TRUE (readJsonFile (temp.child ("deep.json")).isVoid());

    writeText (temp.child ("ok.json"), "{ \"a\": [1, 2] }");
    EXPECT_TRUE (readJsonFile (temp.child ("ok.json")).isObject());
}

TEST (KeyMapFile, EntriesByNameAndNumbers)
{
    // Two keys strip to "Piano_C3", and their order decides which one counts. "_meta" is dropped
    // for its underscore and "Num" because 5 is not an object, which leaves two entries.
    const auto object = juce::JSON::parse (R"({ "Piano_C3.wav": { "root": 50 }, "_meta": {}, "Num": 5,
                                                "Piano_C3": { "root": 52 }, "Pad.WAV": { "lo": 3 } })");
    const auto entries = entriesByName (object);
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ ((int) entries.at ("Piano_C3").getProperty ("root", 0), 52); // the later duplicate wins
    EXPECT_TRUE (entries.count ("Pad") == 1);
    EXPECT_TRUE (entriesByName (juce::var (3)).empty());

    EXPECT_TRUE (isNumber (juce::var (1)));
    EXPECT_TRUE (isNumber (juce::var ((juce::int64) 1 << 40)));
    EXPECT_TRUE (isNumber (juce::var (1.5)));
    // A juce::var converts strings and bools to numbers on request, so the type itself has to be
    // checked; otherwise "1" and true would pass as 1.
    EXPECT_FALSE (isNumber (juce::var ("1")));
    EXPECT_FALSE (isNumber (juce::var (true)));
    EXPECT_TRUE (jsonProperty (object, "missing").isVoid());
    EXPECT_TRUE (jsonProperty (juce::var (3), "a").isVoid());

    // Carried through all four reads to show what a failed read does. It goes from 7 to 2 to -2,
    // as fractions are cut toward zero, and stays at -2 after the two failures.
    int value = 7;
    const auto numbers = juce::JSON::parse (R"({ "a": 2.9, "b": -2.9, "c": 1e300, "d": "4" })");
    EXPECT_TRUE (readIntProperty (numbers, "a", value, -10, 10));
    EXPECT_EQ (value, 2);
    EXPECT_TRUE (readIntProperty (numbers, "b", value, -10, 10));
    EXPECT_EQ (value, -2);
    // The range has to be tested on the double, since converting 1e300 to int is undefined in C++.
    EXPECT_FALSE (readIntProperty (numbers, "c", value, -10, 10));
    EXPECT_FALSE (readIntProperty (numbers, "d", value, -10, 10));
    EXPECT_EQ (value, -2);
}

TEST (KeyMapFile, SettingsFromTheFile)
{
    struct Case { const char* json; int mode, octaveShift, middleCOctave, edgeStretch, chromaticBaseKey; };
    // The last row is no object and so shows the defaults: 0, 0, 3, 12, 36. Edge stretch and base
    // key are clamped (300 becomes 127, -5 becomes 0), whereas a middle C octave out of range,
    // such as -11, is ignored and stays 3. Mode names are case-sensitive, so "Stretch" leaves the
    // mode at 0, and the string "2" is not taken as a number.
    const Case cases[] = {
        { R"({ "mode": "chromatic", "octaveShift": 1, "middleCOctave": 4, "edgeStretch": 300, "chromaticBaseKey": -5 })", 2, 1, 4, 127, 0 },
        { R"({ "mode": "Stretch", "octaveShift": "2", "middleCOctave": 1e300, "edgeStretch": 7.9 })", 0, 0, 3, 7, 36 },
        { R"({ "mode": "stretch", "octaveShift": -2.5, "middleCOctave": -11, "chromaticBaseKey": 1e300 })", 1, -2, 3, 12, 127 },
        { R"([1, 2])", 0, 0, 3, 12, 36 },
    };
    for (const auto& c : cases)
    {
        // Fresh for each row, so a field that the JSON does not set shows its default and not the
        // previous row's value.
        MapSettings settings;
        applyKeyMapSettings (juce::JSON::parse (c.json), settings);
        EXPECT_EQ (settings.mode, c.mode) << c.json;
        EXPECT_EQ (settings.octaveShift, c.octaveShift) << c.json;
        EXPECT_EQ (settings.middleCOctave, c.middleCOctave) << c.json;
        EXPECT_EQ (settings.edgeStretch, c.edgeStretch) << c.json;
        EXPECT_EQ (settings.chromaticBaseKey, c.chromaticBaseKey) << c.json;
    }
}

TEST (KeyMapFile, EntryFields)
{
    struct Case
    {
        const char* json;
        bool hasRoot; double root;
        bool hasKeyRange; int lo, hi;
        bool hasVelocityRange; int loVel, hiVel;
        bool hasTune; double tune;
        bool exclude;
    };
    // One bound is enough to set a range flag, and the other keeps its default: "hi" 72 alone
    // gives 0 to 72. Huge key bounds are cut to -1 and 128, one step outside the keyboard, so they
    // fit an int and still differ from real keys. A root of -3 or 1e300 and a tune of 5000 are
    // dropped instead of clamped.
    const Case cases[] = {
        { R"({ "root": 61.5 })", true, 61.5, false, 0, 127, false, 0, 127, false, 0, false },
        { R"({ "root": "60" })", false, 0, false, 0, 127, false, 0, 127, false, 0, false },
        { R"({ "root": 1e300 })", false, 0, false, 0, 127, false, 0, 127, false, 0, false },
        { R"({ "root": -3 })", false, 0, false, 0, 127, false, 0, 127, false, 0, false },
        { R"({ "hi": 72 })", false, 0, true, 0, 72, false, 0, 127, false, 0, false },
        { R"({ "lo": 40.7, "hi": "x" })", false, 0, true, 40, 127, false, 0, 127, false, 0, false },
        { R"({ "lo": -1e300, "hi": 1e300 })", false, 0, true, -1, 128, false, 0, 127, false, 0, false },
        { R"({ "loVel": 100 })", false, 0, false, 0, 127, true, 100, 127, false, 0, false },
        { R"({ "tune": -12.5 })", false, 0, false, 0, 127, false, 0, 127, true, -12.5, false },
        { R"({ "tune": 5000 })", false, 0, false, 0, 127, false, 0, 127, false, 0, false },
        { R"({ "exclude": true })", false, 0, false, 0, 127, false, 0, 127, false, 0, true },
        { R"({ "exclude": 1 })", false, 0, false, 0, 127, false, 0, 127, false, 0, true },
        { R"({ "exclude": 0 })", false, 0, false, 0, 127, false, 0, 127, false, 0, false },
    };
    for (const auto& c : cases)
    {
        SampleInfo s;
        applyKeyMapEntry (juce::JSON::parse (c.json), s);
        EXPECT_EQ (s.hasRoot, c.hasRoot) << c.json;
        // Without the flag the root value carries no meaning, so it is not compared. The ranges
        // and the tune are compared in every row, which proves that rejected values leave their
        // defaults in place.
        if (c.hasRoot)
        {
            EXPECT_DOUBLE_EQ (s.root, c.root) << c.json;
        }
        EXPECT_EQ (s.hasKeyRange, c.hasKeyRange) << c.json;
        EXPECT_EQ (s.lo, c.lo) << c.json;
        EXPECT_EQ (s.hi, c.hi) << c.json;
        EXPECT_EQ (s.hasVelocityRange, c.hasVelocityRange) << c.json;
        EXPECT_EQ (s.loVel, c.loVel) << c.json;
        EXPECT_EQ (s.hiVel, c.hiVel) << c.json;
        EXPECT_EQ (s.hasTune, c.hasTune) << c.json;
        EXPECT_DOUBLE_EQ (s.tuneCents, c.tune) << c.json;
        EXPECT_EQ (s.exclude, c.exclude) << c.json;
    }

    // The last argument says whether stored notes count. With true, the note keeps its fraction
    // (61.5) while the octave is cut from 2.7 to 2.
    SampleInfo described;
    applyDescriptionEntry (juce::JSON::parse (R"({ "midi_note": 61.5, "octave": 2.7, "dynamic": "forte" })"), described, true);
    EXPECT_TRUE (described.hasMidiNote);
    EXPECT_DOUBLE_EQ (described.midiNote, 61.5);
    EXPECT_TRUE (described.hasOctave);
    EXPECT_EQ (described.octave, 2);
    EXPECT_EQ (described.dynamic, "forte");

    // With false, the note and octave are ignored although both are valid numbers. "dynamic" stays
    // empty for another reason: 5 is not a string.
    SampleInfo notStored;
    applyDescriptionEntry (juce::JSON::parse (R"({ "midi_note": 61, "octave": 2, "dynamic": 5 })"), notStored, false);
    EXPECT_FALSE (notStored.hasMidiNote);
    EXPECT_FALSE (notStored.hasOctave);
    EXPECT_TRUE (notStored.dynamic.empty());
}

TEST (KeyMapFile, FolderMapFromLibraryDescriptionAndKeyMap)
{
    // The extra text describes Piano_E3 a second time, now without the extension. Both keys strip
    // to the same name and the later one wins, so the sample gets the note 65 instead of the 64 in
    // its name.
    Folder folder ({ "Piano_C3", "Piano_E3", "Piano_G3", "Piano_B3", "Extra" },
                   "  \"Piano_E3\": { \"midi_note\": 65 },\n  \"Gone_C4.wav\": {},\n");
    // The ".WAV" key still finds the sample "Piano_C3". "_Piano_G3" and the number 5 are no
    // entries, so Piano_G3 falls back to the note in its name: 60 for C3 plus 7 is 67.
    folder.writeKeyMap (R"({ "samples": { "Piano_C3.WAV": { "root": 61.5 }, "_Piano_G3": { "root": 10 },
                                         "Piano_G3": 5, "Extra": { "exclude": true },
                                         "Piano_B3": { "hi": 72, "loVel": 100 } } })");

    const auto map = folder.build();
    ASSERT_NE (map, nullptr);
    EXPECT_EQ (map->mode, 1);
    EXPECT_EQ (map->zones.size(), 4u);
    for (const auto& z : map->zones)
    {
        ASSERT_NE (z.sample, nullptr);
        EXPECT_EQ (juce::String (z.name), z.sample->name);
    }

    EXPECT_DOUBLE_EQ (findZone (*map, "Piano_C3")->root, 61.5);
    // Source 0 goes with a root taken from the key-map file; a root measured from the audio
    // reports 6 in the listening test below.
    EXPECT_EQ (findZone (*map, "Piano_C3")->rootSource, 0);
    EXPECT_DOUBLE_EQ (findZone (*map, "Piano_E3")->root, 65.0); // the folder file's "midi_note"
    EXPECT_DOUBLE_EQ (findZone (*map, "Piano_G3")->root, 67.0); // "_" and number entries are ignored
    EXPECT_EQ (findZone (*map, "Extra"), nullptr);
    // A bound missing from the entry falls back to the end of its range: "hi" 72 gives keys 0 to
    // 72, and "loVel" 100 gives velocities 100 to 127.
    EXPECT_EQ (findZone (*map, "Piano_B3")->loKey, 0);
    EXPECT_EQ (findZone (*map, "Piano_B3")->hiKey, 72);
    EXPECT_EQ (findZone (*map, "Piano_B3")->loVel, 100);
    EXPECT_EQ (findZone (*map, "Piano_B3")->hiVel, 127);

    // A described file that is not in the folder is unmapped; the excluded sample is not listed.
    EXPECT_EQ (map->unmappedNames, (std::vector<std::string> { "Gone_C4" }));

    // A session root wins over the file; without stored data neither the file nor "midi_note" count.
    const std::map<juce::String, double> session { { "Piano_C3", 58.0 } };
    EXPECT_DOUBLE_EQ (findZone (*folder.build (0, 0, &session), "Piano_C3")->root, 58.0);
    const auto plain = folder.build (0, 0, nullptr, false);
    EXPECT_DOUBLE_EQ (findZone (*plain, "Piano_C3")->root, 60.0);
    EXPECT_DOUBLE_EQ (findZone (*plain, "Piano_E3")->root, 64.0);
    // The exclusion is stored data as well. Once it is ignored, "Extra" is an ordinary sample with
    // no note to place it by, so it is listed as unmapped.
    EXPECT_NE (std::find (plain->unmappedNames.begin(), plain->unmappedNames.end(), "Extra"), plain->unmappedNames.end());
}

TEST (KeyMapFile, FolderSettingsCombineWithTheCaller)
{
    // One name carries a note and the other does not, so "Hit" shows where rootless samples go in
    // each mode.
    Folder folder ({ "Piano_C3", "Hit" });
    folder.writeKeyMap (R"({ "mode": "chromatic", "octaveShift": 1, "edgeStretch": 300, "chromaticBaseKey": -5 })");

    // The file's chromatic mode; "Hit" has no pitch classes and starts at the clamped base key 0.
    const auto chromatic = folder.build (0, 0);
    EXPECT_EQ (chromatic->mode, 2);
    EXPECT_EQ (findZone (*chromatic, "Hit")->rootKey, 0);

    // The caller's stretch mode wins; the file's shift of 1 and the caller's -1 cancel; the
    // stretch reaches 127 keys beyond the root.
    const auto stretched = folder.build (1, -1);
    EXPECT_EQ (stretched->mode, 1);
    const auto* piano = findZone (*stretched, "Piano_C3");
    EXPECT_DOUBLE_EQ (piano->root, 60.0);
    // The file's 300 is clamped to 127; 60 - 127 and 60 + 127 both leave the keyboard and are cut
    // to 0 and 127.
    EXPECT_EQ (piano->loKey, 0);
    EXPECT_EQ (piano->hiKey, 127);
    EXPECT_EQ (stretched->unmappedNames, (std::vector<std::string> { "Hit" }));

    // A key-map file that is not valid JSON counts as empty.
    folder.writeKeyMap ("{ broken");
    EXPECT_EQ (folder.build()->mode, 2); // auto: one of two rooted
}

TEST (KeyMapFile, FolderMapListensToTheAudio)
{
    // Unnamed single-pitch samples land on their measured keys, tuned from the measurement.
    testfiles::TempFolder temp;
    // The names hold no octave, so only the audio can supply a key. The pitch classes in the
    // description match the tones: 69, 36 and 76 modulo 12 are 9, 0 and 4.
    writeSine (temp.child ("Tone_a.wav"), 69.2);
    writeSine (temp.child ("Tone_b.wav"), 36.0);
    writeSine (temp.child ("Tone_c.wav"), 76.0);
    writeText (temp.child ("samples_data.json"), R"({ "Tone_a.wav": { "pitch_classes": [9] },
                                                      "Tone_b.wav": { "pitch_classes": [0] },
                                                      "Tone_c.wav": { "pitch_classes": [4] } })");
    SampleLibrary library;
    ASSERT_TRUE (library.loadFolder (temp.get(), "Tones"));

    // The measured keys root the samples, so auto mode stretches them.
    const auto stretched = buildKeyMapForFolder (library, temp.get(), "Tones", 0, 0, true, true, nullptr);
    EXPECT_EQ (stretched->mode, 1);
    ASSERT_EQ (stretched->zones.size(), 3u);
    EXPECT_EQ (findZone (*stretched, "Tone_a")->rootSource, 6);
    EXPECT_EQ (findZone (*stretched, "Tone_a")->rootKey, 69);
    // The root keeps the measured fraction while rootKey is the whole key, and tuneCents is the
    // difference: 0.2 of a key is 20 cents.
    EXPECT_NEAR (findZone (*stretched, "Tone_a")->root, 69.2, 0.005);
    EXPECT_NEAR (findZone (*stretched, "Tone_a")->tuneCents, 20.0, 0.5);
    EXPECT_EQ (findZone (*stretched, "Tone_b")->rootKey, 36);
    EXPECT_EQ (findZone (*stretched, "Tone_c")->rootKey, 76);

    const auto chromatic = buildKeyMapForFolder (library, temp.get(), "Tones", 2, 0, true, true, nullptr);
    ASSERT_EQ (chromatic->zones.size(), 3u);
    EXPECT_EQ (findZone (*chromatic, "Tone_a")->rootKey, 69);
    EXPECT_NEAR (findZone (*chromatic, "Tone_a")->root, 69.2, 0.005);
    // In chromatic mode too, the sample sits on its measured key instead of simply taking the next
    // key up from the base.
    EXPECT_TRUE (findZone (*chromatic, "Tone_a")->atChromaticKey);
    EXPECT_EQ (findZone (*chromatic, "Tone_b")->rootKey, 36);
    EXPECT_EQ (findZone (*chromatic, "Tone_c")->rootKey, 76);
    // keyZones is indexed by key, so exactly one sample answers key 69.
    EXPECT_EQ (chromatic->keyZones[69].size(), 1u);

    // The tuning switch off: the root is the key itself.
    const auto untuned = buildKeyMapForFolder (library, temp.get(), "Tones", 0, 0, false, true, nullptr);
    EXPECT_DOUBLE_EQ (findZone (*untuned, "Tone_a")->root, 69.0);
}

TEST (KeyMapFile, TheAudioCorrectsAWrongNoteTagInAFolder)
{
    testfiles::TempFolder temp;
    // The names stand for keys 60, 62, 64 and 65, but the E3 tone is generated at 63, a semitone
    // lower than its name says.
    const std::pair<const char*, double> tones[] = { { "Pno_C3", 60 }, { "Pno_D3", 62 }, { "Pno_E3", 63 }, { "Pno_F3", 65 } };
    juce::String description = "{";
    for (const auto& [name, key] : tones)
    {
        writeSine (temp.child (juce::String (name) + ".wav"), key);
        // The length is 1 while the text holds just the opening brace, so the first item gets no
        // comma before it.
        description << (description.length() > 1 ? "," : "") << "\"" << name << ".wav\": {}";
    }
    // The library knows the true pitch class of the mistagged sample.
    description << ", \"Pno_E3.wav\": { \"pitch_classes\": [3] }";
    // "Pno_E3.wav" now appears twice in the text, first empty and then with its pitch class. The
    // later one takes effect, as the pitchClasses check at the end confirms.
    writeText (temp.child ("samples_data.json"), description + "}");
    SampleLibrary library;
    ASSERT_TRUE (library.loadFolder (temp.get(), "Pno"));

    const auto map = buildKeyMapForFolder (library, temp.get(), "Pno", 0, 0, true, true, nullptr);
    // The other three names agree with their tones, so they must not be reported as corrected.
    EXPECT_EQ (map->audioCorrectedNames, (std::vector<std::string> { "Pno_E3" }));
    EXPECT_EQ (findZone (*map, "Pno_E3")->rootKey, 63);
    EXPECT_NEAR (findZone (*map, "Pno_E3")->root, 63.0, 0.001);
    EXPECT_EQ (findZone (*map, "Pno_E3")->pitchClasses, (std::vector<int> { 3 }));
}

TEST (KeyMapFile, WriteRootIntoANewFile)
{
    testfiles::TempFolder temp;
    // Preset so that the check after the call can show that a successful write leaves the message
    // alone.
    juce::String error = "untouched";
    ASSERT_TRUE (writeSampleRoot (temp.get(), "Piano_C3", 60.5, error));
    EXPECT_EQ (error, "untouched");

    const auto text = temp.child (keyMapFileName).loadFileAsString();
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    // A doubled carriage return would appear if text that already has CRLF line ends were
    // converted once more.
    EXPECT_FALSE (text.contains ("\r\r"));
    // The two lengths differ by the number of line feeds, so the file must have at least three of
    // them and cannot be one long line.
    EXPECT_GT (text.removeCharacters ("\r").length(), text.removeCharacters ("\r\n").length() + 2); // multi-line
    for (int i = 0; i < text.length(); ++i)
        if (text[i] == '\n')
        {
            ASSERT_EQ (text[i - 1], '\r') << "line end at " << i;
        }

    const auto document = parsedFile (temp.child (keyMapFileName));
    EXPECT_EQ (propertyNames (document), juce::StringArray ({ "version", "samples" }));
    EXPECT_EQ ((int) document["version"], 1);
    EXPECT_DOUBLE_EQ ((double) document["samples"]["Piano_C3"]["root"], 60.5);

    // Removing a root in a folder without a file still writes one, with empty "samples".
    testfiles::TempFolder other;
    ASSERT_TRUE (writeSampleRoot (other.get(), "Piano_C3", std::nullopt, error));
    const auto empty = parsedFile (other.child (keyMapFileName));
    EXPECT_EQ ((int) empty["version"], 1);
    EXPECT_TRUE (propertyNames (empty["samples"]).isEmpty());
    EXPECT_TRUE (empty["samples"].isObject());
}

TEST (KeyMapFile, WriteKeepsUnknownKeysAndOrder)
{
    testfiles::TempFolder temp;
    // Mixes unknown keys, nested values, a non-object sample and a key with an extension, because
    // the writer must carry through everything it does not change. The file has no "version", and
    // the write does not add one.
    writeText (temp.child (keyMapFileName), R"({ "mode": "stretch", "custom": { "deep": [1, 2, { "x": "y" }] },
        "samples": { "Pad": { "tune": 5, "note": "keep" }, "Piano_C3.wav": { "lo": 3, "root": 50 }, "Other": 7 },
        "zeta": true })");

    juce::String error;
    ASSERT_TRUE (writeSampleRoot (temp.get(), "Piano_C3", 62.0, error));
    ASSERT_TRUE (writeSampleRoot (temp.get(), "Pad", 48.0, error));
    ASSERT_TRUE (writeSampleRoot (temp.get(), "New", 70.0, error));

    const auto document = parsedFile (temp.child (keyMapFileName));
    EXPECT_EQ (propertyNames (document), juce::StringArray ({ "mode", "custom", "samples", "zeta" }));
    EXPECT_EQ (document["custom"]["deep"][2]["x"].toString(), "y");
    EXPECT_TRUE ((bool) document["zeta"]);

    const auto samples = document["samples"];
    // The existing key keeps its extension and its place, and a new sample is added at the end.
    // The same holds inside an entry: Pad's new root comes after "tune" and "note".
    EXPECT_EQ (propertyNames (samples), juce::StringArray ({ "Pad", "Piano_C3.wav", "Other", "New" }));
    EXPECT_DOUBLE_EQ ((double) samples["Piano_C3.wav"]["root"], 62.0); // the entry with the extension
    EXPECT_EQ ((int) samples["Piano_C3.wav"]["lo"], 3);
    EXPECT_EQ (propertyNames (samples["Pad"]), juce::StringArray ({ "tune", "note", "root" }));
    EXPECT_EQ ((int) samples["Other"], 7);
}

TEST (KeyMapFile, WriteChangesTheEntryTheReaderUses)
{
    Folder folder ({ "Piano_C3" });
    // Both keys mean the same sample and the reader uses the later one. A write to the first would
    // succeed and still leave the next build at 52.
    folder.writeKeyMap (R"({ "samples": { "Piano_C3.wav": { "root": 50 }, "Piano_C3": { "root": 52 } } })");
    ASSERT_DOUBLE_EQ (findZone (*folder.build(), "Piano_C3")->root, 52.0);

    juce::String error;
    ASSERT_TRUE (writeSampleRoot (folder.temp.get(), "Piano_C3", 64.0, error));
    EXPECT_DOUBLE_EQ (findZone (*folder.build(), "Piano_C3")->root, 64.0);
    // The entry that is not in use keeps its old root; a write changes just the one the reader
    // takes.
    EXPECT_EQ ((int) samplesOf (folder.temp.get())["Piano_C3.wav"]["root"], 50);

    // A non-object duplicate after the used entry does not take the write.
    folder.writeKeyMap (R"({ "samples": { "Piano_C3.wav": { "root": 50 }, "Piano_C3": 9 } })");
    // The 9 is no entry, so the reader falls back to the key with the extension, and the new root
    // has to end up where the reader will find it.
    ASSERT_TRUE (writeSampleRoot (folder.temp.get(), "Piano_C3", 66.0, error));
    EXPECT_DOUBLE_EQ (findZone (*folder.build(), "Piano_C3")->root, 66.0);

    // Removing the root leaves no earlier duplicate's root behind.
    folder.writeKeyMap (R"({ "samples": { "Piano_C3.wav": { "root": 50 }, "Piano_C3": { "root": 52, "tune": 3 } } })");
    // The root goes from both keys. If it were removed from the later one alone, and that entry
    // vanished because it held nothing else, the 50 in the earlier one would come back into use.
    ASSERT_TRUE (writeSampleRoot (folder.temp.get(), "Piano_C3", std::nullopt, error));
    // The name gives 60 again, and the remaining tune of 3 cents lowers the root by 3 / 100 of a
    // key.
    EXPECT_DOUBLE_EQ (findZone (*folder.build(), "Piano_C3")->root, 60.0 - 0.03);
    const auto samples = samplesOf (folder.temp.get());
    EXPECT_EQ (propertyNames (samples), juce::StringArray ({ "Piano_C3" }));
    EXPECT_EQ (propertyNames (samples["Piano_C3"]), juce::StringArray ({ "tune" }));
}

TEST (KeyMapFile, RemovingTheOnlyRootRemovesTheEntry)
{
    testfiles::TempFolder temp;
    writeText (temp.child (keyMapFileName), R"({ "samples": { "A": { "root": 60 }, "B": { "root": 61, "tune": 4 }, "C": 3 } })");
    juce::String error;
    // Removal succeeds even when there is nothing to remove: "C" is not an object and "Missing" is
    // not in the file.
    for (const char* name : { "A", "B", "C", "Missing" })
        ASSERT_TRUE (writeSampleRoot (temp.get(), name, std::nullopt, error)) << name;

    const auto samples = samplesOf (temp.get());
    EXPECT_EQ (propertyNames (samples), juce::StringArray ({ "B", "C" }));
    EXPECT_EQ (propertyNames (samples["B"]), juce::StringArray ({ "tune" }));
    EXPECT_EQ ((int) samples["C"], 3); // a non-object entry is left alone
}

TEST (KeyMapFile, InvalidFilesAreLeftByteForByte)
{
    // Some of these, such as "[1, 2]" and 42, are well-formed JSON but not an object at the top
    // level. They are refused with the same message, since there is nowhere to put "samples"
    // without discarding what the user has.
    const char* texts[] = { "[1, 2]", "{ \"samples\": ", "", "42", "\"text\"" };
    for (const auto* text : texts)
    {
        testfiles::TempFolder temp;
        const auto file = temp.child (keyMapFileName);
        writeText (file, text);
        const auto before = fileBytes (file);

        juce::String error;
        EXPECT_FALSE (writeSampleRoot (temp.get(), "Piano_C3", 61.0, error)) << text;
        EXPECT_EQ (error, "orvel_keymap.json is not valid JSON; not changed") << text;
        EXPECT_FALSE (writeSampleRoot (temp.get(), "Piano_C3", std::nullopt, error)) << text;

        EXPECT_EQ (fileBytes (file), before) << text;
        // The single child is the key-map file itself, so a refused write leaves no temporary or
        // backup file beside it.
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    }
}

TEST (KeyMapFile, AFailedWriteReportsAndLeavesNoTemporaryFile)
{
    testfiles::TempFolder temp;
    const auto target = temp.child (keyMapFileName);
    ASSERT_TRUE (target.createDirectory()); // a directory where the file should be: writing must fail
    // Makes the directory non-empty, so it cannot be removed by a plain delete of the target.
    ASSERT_TRUE (target.getChildFile ("inside.txt").replaceWithText ("x"));

    juce::String error;
    EXPECT_FALSE (writeSampleRoot (temp.get(), "Piano_C3", 61.0, error));
    EXPECT_EQ (error, "could not write " + target.getFullPathName());
    EXPECT_TRUE (target.isDirectory());
    // Hidden files are counted here too, so a temporary file with a dot name would also be
    // noticed.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // An empty directory in the way is not replaced either.
    ASSERT_TRUE (target.deleteRecursively());
    // juce::File::deleteFile also removes an empty directory, so a save that clears its target
    // first could succeed here, although "inside.txt" would have stopped it above.
    ASSERT_TRUE (target.createDirectory());
    EXPECT_FALSE (writeSampleRoot (temp.get(), "Piano_C3", 61.0, error));
    EXPECT_TRUE (target.isDirectory());

    // A folder that does not exist.
    const auto missing = temp.child ("missing");
    EXPECT_FALSE (writeSampleRoot (missing, "Piano_C3", 61.0, error));
    EXPECT_EQ (error, "could not write " + missing.getChildFile (keyMapFileName).getFullPathName());
    // The writer reports the failure and does not create the folder on the way.
    EXPECT_FALSE (missing.exists());
}

TEST (KeyMapFile, ArraysAreNoObjects)
{
    testfiles::TempFolder temp;
    juce::String error;

    writeText (temp.child (keyMapFileName), R"({ "samples": [1, 2] })");
    // A "samples" that is an array cannot hold named entries, so the write puts an object in its
    // place.
    ASSERT_TRUE (writeSampleRoot (temp.get(), "A", 60.0, error));
    EXPECT_EQ ((int) samplesOf (temp.get())["A"]["root"], 60);

    writeText (temp.child (keyMapFileName), R"({ "samples": { "A": [1], "B": [2] } })");
    // Setting a root replaces an array stored under that name with a proper entry, whereas
    // removing one has nothing to take out of an array and leaves it unchanged.
    ASSERT_TRUE (writeSampleRoot (temp.get(), "A", 61.0, error));
    ASSERT_TRUE (writeSampleRoot (temp.get(), "B", std::nullopt, error));
    const auto samples = samplesOf (temp.get());
    EXPECT_EQ ((int) samples["A"]["root"], 61);
    EXPECT_TRUE (samples["B"].isArray()); // not an entry: left alone
    EXPECT_TRUE (entriesByName (juce::JSON::parse (R"({ "A": [1] })")).empty());
}
