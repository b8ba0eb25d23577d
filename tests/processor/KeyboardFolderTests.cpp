/*
 * Exercises the processor's Keyboard instrument from a sample folder on disk to rendered audio.
 * The fixture writes sine WAVs and a JSON description into a temp library, the tests load a folder
 * by name and root path, and then look at the installed key map, the version counter, the status
 * text or the sound. Sound is judged by measured pitch and peak level. Version checks are relative
 * to a value saved beforehand, because loads, remaps and root changes all raise the same counter.
 * The last two tests need no folder and check how parameters reach the keyboard engine.
 */
#include <gtest/gtest.h>

#include "MessagePump.h"
#include "ProcessorTestSupport.h"
#include "TestFiles.h"
#include "library/KeyMapFile.h"

#include <functional>
#include <thread>
#include <unistd.h>

using namespace processortest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
// Differs from the render rate on purpose of the pitch check: a file read frame for frame at 48
// kHz would sound 48000 / 44100, about 8.8 percent, too high.
constexpr double fileRate = 44100.0;

// ASSERT_TRUE returns without a value, so this helper has to be void. A failure ends only the
// helper; the calling test carries on. The two false flags write plain UTF-8 without a byte order
// mark, and the null line ending keeps the text's own line breaks.
void writeText (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
}

// The result of the load is dropped, so a file that cannot be read gives an empty block. Used to
// show that a file is byte for byte the same before and after an operation.
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// A processor whose library location is a temp folder ("lib" inside it, so that "../x" names
// something outside). The companion link is off: the harmony is the start-up C major.
struct KeyboardFolder : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // library root being there.
        ASSERT_TRUE (libraryRoot.createDirectory());
        setParameter (p, "syncToLodestar", 0.0f);
        p.prepareToPlay (rate, blockSize);
    }

    juce::String root() const { return libraryRoot.getFullPathName(); }

    // A folder of mono sine tones (one second at 44.1 kHz), described in its samples_data.json.
    struct Tone { juce::String name; double key; float amplitude; int midiNote; std::vector<int> pitchClasses; };
    // A tone's key sets the pitch that is written into the WAV, while midiNote is only what the
    // description claims as its root. A negative midiNote leaves the property out: { "Tone", 60.0,
    // 0.5f, -1, {} } sounds at key 60 but declares no root and an empty pitch class list.
    juce::File writeFolder (const juce::String& name, const std::vector<Tone>& tones)
    {
        const auto folder = libraryRoot.getChildFile (name);
        auto description = std::make_unique<juce::DynamicObject>();
        for (const auto& t : tones)
        {
            EXPECT_TRUE (testfiles::writeAudioFile (folder.getChildFile (t.name + ".wav"), fileRate, 1, (int) fileRate,
                                                    testfiles::sine (testfiles::keyFrequency (t.key), fileRate, t.amplitude)));
            auto entry = std::make_unique<juce::DynamicObject>();
            juce::Array<juce::var> pcs;
            for (int pc : t.pitchClasses)
                pcs.add (pc);
            entry->setProperty ("pitch_classes", pcs);
            if (t.midiNote >= 0)
                entry->setProperty ("midi_note", t.midiNote);
            // release() gives up the unique_ptr's ownership and the var takes it over by reference
            // count, so the description keeps the entry alive. Entries are keyed by file name with
            // its extension.
            description->setProperty (t.name + ".wav", juce::var (entry.release()));
        }
        writeText (folder.getChildFile ("samples_data.json"), juce::JSON::toString (juce::var (description.release())));
        return folder;
    }

    // One unpitched sample named like its folder, without a root of its own, optionally with a
    // key-map file.
    juce::File writeToneFolder (const juce::String& name, const juce::String& keyMapText = {})
    {
        const auto folder = writeFolder (name, { { name, 60.0, 0.5f, -1, {} } });
        // With no text there is no key-map file at all, which is a different case from a file with
        // unusable content.
        if (keyMapText.isNotEmpty())
            writeText (folder.getChildFile (KeyMapping::keyMapFileName), keyMapText);
        return folder;
    }

    // The Keyboard instrument: C3 and C4, each soft (p) and loud (f).
    juce::File writeKeysFolder()
    {
        // The declared roots match the pitches written into the files, and the two amplitudes lie
        // far enough apart for a peak measurement to tell which layer was played.
        return writeFolder ("Keys", { { "Keys_C3_p", 60.0, 0.2f, 60, { 0 } }, { "Keys_C3_f", 60.0, 0.8f, 60, { 0 } },
                                      { "Keys_C4_p", 72.0, 0.2f, 72, { 0 } }, { "Keys_C4_f", 72.0, 0.8f, 72, { 0 } } });
    }

    // The returned pointer points into heldMap, which shares ownership of the map so that the zone
    // outlives a map change in the engine. The next call replaces heldMap, so do not keep a
    // pointer across calls; copy the value needed, as the tests do with rootKey. Gives null when
    // there is no map or no zone of that name.
    const KeyMapping::Zone* zoneNamed (const std::string& name)
    {
        heldMap = p.keyboardEngine.getKeyMap();
        if (heldMap == nullptr)
            return nullptr;
        for (const auto& z : heldMap->zones)
            if (z.name == name)
                return &z;
        return nullptr;
    }

    // Renders `frames` through the processor (MIDI at the first block) and returns channel 0.
    std::vector<float> render (int frames, juce::MidiBuffer midi = {})
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        // Only whole blocks are rendered, so the result is rounded up to a multiple of 256: asking
        // for 1000 frames returns 1024.
        for (int done = 0; done < frames; done += blockSize)
        {
            p.processBlock (buffer, midi);
            // Without this the same events would be sent again with every following block, and one
            // note-on would become many.
            midi.clear();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        return out;
    }

    // The order of these members matters. libraryRoot is built from temp, so temp must come first,
    // and since destruction runs in reverse, the processor is gone before the temp folder object
    // is.
    testfiles::TempFolder temp;
    juce::File libraryRoot = temp.child ("lib");
    ORVELAudioProcessor p;
    std::shared_ptr<const KeyMapping::KeyMap> heldMap;
};

// Frequency from the rising zero crossings (interpolated) between two frames.
double measuredFrequency (const std::vector<float>& out, size_t from, size_t to)
{
    // Negative means that no crossing has been seen yet; real crossing times start at zero or
    // later.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from; i + 1 < to; ++i)
        if (out[i] <= 0.0f && out[i + 1] > 0.0f)
        {
            // Places the crossing between the two frames by a straight line: values -0.1 and 0.3
            // give -0.1 / -0.4 = 0.25, a quarter frame after i. The divisor cannot be zero,
            // because the first value is at most zero and the second above it.
            const double t = (double) i + (double) out[i] / ((double) out[i] - (double) out[i + 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    // n crossings enclose n - 1 periods: 11 crossings spread over 1000 frames give 10 * 48000 /
    // 1000 = 480 Hz. With fewer than two there is no period to measure, and the 0.0 makes a pitch
    // check fail on silence instead of dividing by zero.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// Takes the largest absolute value in [from, to), where to must not exceed the vector's size. A
// result of exactly 0.0 means that every frame in the range is zero, which is how the tests
// recognise silence.
float peakOf (const std::vector<float>& out, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < to; ++i)
        m = std::max (m, std::abs (out[i]));
    return m;
}
} // namespace

//==================================================================================================
TEST_F (KeyboardFolder, MidiNotesPlayTheMappedFilesAtTheirPitchAndLayer)
{
    writeKeysFolder();
    struct Setting { const char* id; float value; };
    // These settings let the measured peak be compared directly with the file's amplitude: full
    // volumes, no fade-in, and no velocity sensitivity, so that velocity picks the layer without
    // also scaling the level. The zero release lets a note end within the block that carries its
    // note-off.
    for (const auto& s : { Setting { "midi_keyboardTarget", 2.0f }, Setting { "keyboard_velSens", 0.0f },
                           Setting { "keyboard_volume", 1.0f }, Setting { "masterVolume", 1.0f }, Setting { "fade_in", 0.0f },
                           Setting { "keyboard_release", 0.0f }, Setting { "keyboard_correction", 4.0f } })
        setParameter (p, s.id, s.value);

    ASSERT_TRUE (p.loadKeyboardFolder ("Keys", root()));

    struct Row { int note; int velocity; float amplitude; };
    const Row rows[] = {
        { 64, 40, 0.2f },   // C3 soft, four semitones up
        { 64, 100, 0.8f },  // C3 loud
        { 69, 100, 0.8f },  // C4 loud, three below its root
        { 55, 30, 0.2f },   // C3 soft, five below
        { 72, 64, 0.2f },   // C4 at its own pitch; 64 is still the soft layer
        { 72, 65, 0.8f },
    };

    for (const auto& row : rows)
    {
        // 12288 frames are 48 blocks, about a quarter of a second. The measurements below skip the
        // first 512 frames, two blocks, to keep the onset out. The velocity goes in as a fraction
        // of 127.
        const auto out = render (12288, noteOn (1, row.note, (float) row.velocity / 127.0f, 0));
        const double expected = testfiles::keyFrequency (row.note);
        EXPECT_NEAR (measuredFrequency (out, 512, out.size()) / expected, 1.0, 0.002) << "note " << row.note; // within 3.5 cents
        // The tolerance is small against the gap between 0.2 and 0.8, so playing the wrong layer
        // fails here even when the pitch is right.
        EXPECT_NEAR (peakOf (out, 512, out.size()), row.amplitude, 0.02f) << "note " << row.note << " velocity " << row.velocity;

        juce::MidiBuffer release;
        release.addEvent (juce::MidiMessage::noteOff (1, row.note), 0);
        // The block with the note-off is rendered but not measured; the one after it must be fully
        // silent. This also ends the note before the next row starts, so that two rows never sound
        // together.
        render (blockSize, release);
        EXPECT_EQ (peakOf (render (blockSize), 0, blockSize), 0.0f);
    }
}

TEST_F (KeyboardFolder, OnlyTheKeyboardTargetPlaysMidiButOnScreenNotesAlwaysDo)
{
    writeKeysFolder();
    setParameter (p, "fade_in", 0.0f);
    setParameter (p, "keyboard_release", 0.0f);
    ASSERT_TRUE (p.loadKeyboardFolder ("Keys", root()));

    // Target 2 is left out because it is the one that plays MIDI on the Keyboard, as the test
    // above uses it.
    for (const float target : { 0.0f, 1.0f, 3.0f })
    {
        setParameter (p, "midi_keyboardTarget", target);
        EXPECT_EQ (peakOf (render (1024, noteOn (1, 60, 1.0f, 0)), 0, 1024), 0.0f) << target;

        // The note is only queued here; the render call that follows takes it up. The flag at the
        // end tells note-on from note-off.
        p.keyboardEngine.queueUiNote (60, 1.0f, true);
        EXPECT_GT (peakOf (render (1024), 512, 1024), 0.1f) << target;
        p.keyboardEngine.queueUiNote (60, 0.0f, false);
        // Lets the queued note-off take effect. Otherwise the note would still sound in the next
        // round, where MIDI is expected to produce silence.
        render (512);
    }
}

TEST_F (KeyboardFolder, LoadingInstallsAMapAndRaisesTheVersion)
{
    writeKeysFolder();
    const int version = p.keyboardMapVersion.load();

    EXPECT_TRUE (p.loadKeyboardFolder ("Keys", root()));
    EXPECT_EQ (p.keyboardFolderName, "Keys");
    EXPECT_EQ (p.keyboardFolderPath, root());
    EXPECT_EQ (p.keyboardMapVersion.load(), version + 1);
    ASSERT_NE (p.keyboardEngine.getKeyMap(), nullptr);
    EXPECT_EQ (p.keyboardEngine.getKeyMap()->zones.size(), 4u);
    EXPECT_EQ (p.library.getNumSamplesInFolder ("Keys"), 4);

    // An empty folder is a directory but plays nothing.
    ASSERT_TRUE (libraryRoot.getChildFile ("Empty").createDirectory());
    // A false result does not mean that nothing happened: the Keyboard has moved to the empty
    // folder and the version has risen. Contrast this with refused names, which leave name, map
    // and version alone.
    EXPECT_FALSE (p.loadKeyboardFolder ("Empty", root()));
    EXPECT_EQ (p.keyboardFolderName, "Empty");
    EXPECT_EQ (p.keyboardMapVersion.load(), version + 2);

    // An empty name clears the Keyboard.
    EXPECT_FALSE (p.loadKeyboardFolder ({}, root()));
    EXPECT_TRUE (p.keyboardFolderName.isEmpty());
    EXPECT_EQ (p.keyboardEngine.getKeyMap(), nullptr);
    EXPECT_EQ (p.keyboardMapVersion.load(), version + 3);
}

TEST_F (KeyboardFolder, NamesThatAreNoFolderBelowTheRootChangeNothing)
{
    writeKeysFolder();
    writeToneFolder ("Outside");
    // The folder really exists next to the library root, so "../Escape" has to be refused for
    // where it lies and not because it is missing.
    ASSERT_TRUE (temp.child ("Escape").createDirectory());
    ASSERT_TRUE (p.loadKeyboardFolder ("Keys", root()));
    const auto map = p.keyboardEngine.getKeyMap();
    const int version = p.keyboardMapVersion.load();

    // Several of these would resolve to an existing directory. "Keys/.." is the root itself, and
    // both "lib/../Keys" and "Keys/" lead to the Keys folder, yet only the plain folder name is
    // accepted.
    const juce::String names[] = { "Missing", "..", ".", "../Escape", "Keys/..", "lib/../Keys", "~", "/tmp", "Keys/" };
    for (const auto& name : names)
    {
        EXPECT_FALSE (p.loadKeyboardFolder (name, root())) << name;
        EXPECT_EQ (p.keyboardFolderName, "Keys") << name;
        // Compares pointers: the very same map object must still be installed, not an equal one
        // built again.
        EXPECT_EQ (p.keyboardEngine.getKeyMap(), map) << name;
        EXPECT_EQ (p.keyboardMapVersion.load(), version) << name;
    }

    // The root has to be an absolute path. The stored path stays as it was, just like the folder
    // name above.
    EXPECT_FALSE (p.loadKeyboardFolder ("Keys", "relative/lib"));
    EXPECT_EQ (p.keyboardFolderPath, root());
}

TEST_F (KeyboardFolder, MappingModeAndShiftRebuildTheMap)
{
    const int version = p.keyboardMapVersion.load();
    // The octave shift is limited to -4..4, so 7 becomes 4 here and -9 becomes -4 further down.
    p.setKeyboardMapping (2, 7);
    EXPECT_EQ (p.keyboardMapMode, 2);
    EXPECT_EQ (p.keyboardOctaveShift, 4);
    EXPECT_EQ (p.keyboardMapVersion.load(), version + 1);   // no folder: only the version
    EXPECT_EQ (p.keyboardEngine.getKeyMap(), nullptr);

    writeKeysFolder();
    ASSERT_TRUE (p.loadKeyboardFolder ("Keys", root()));
    // The mode was chosen before any folder was loaded; the load must pick it up when it builds
    // the map.
    EXPECT_EQ (p.keyboardEngine.getKeyMap()->mode, 2);

    p.setKeyboardMapping (1, -9);
    EXPECT_EQ (p.keyboardOctaveShift, -4);
    EXPECT_EQ (p.keyboardEngine.getKeyMap()->mode, 1);
    // One step each for the first mapping call, the load and the second mapping call.
    EXPECT_EQ (p.keyboardMapVersion.load(), version + 3);
}

TEST_F (KeyboardFolder, MapModeNames)
{
    struct Row { int mode; const char* text; };
    for (const auto& row : { Row { 0, "auto" }, Row { 1, "stretch" }, Row { 2, "chromatic" } })
    {
        EXPECT_EQ (ORVELAudioProcessor::mapModeToString (row.mode), row.text);
        EXPECT_EQ (ORVELAudioProcessor::mapModeFromString (row.text), row.mode);
    }
    // Anything unknown falls back to auto. The text match is case-sensitive, so "Stretch" counts
    // as unknown.
    EXPECT_EQ (ORVELAudioProcessor::mapModeToString (7), "auto");
    EXPECT_EQ (ORVELAudioProcessor::mapModeFromString ("Stretch"), 0);
    EXPECT_EQ (ORVELAudioProcessor::mapModeFromString (""), 0);
}

//==================================================================================================
TEST_F (KeyboardFolder, ShiftingWritesTheRootIntoTheKeyMapFile)
{
    // The key-map file names samples without their extension, unlike samples_data.json. The root
    // starts close to the top of the range to reach the upper limit with a small shift, and the
    // tune value is there to show that rewriting the root leaves its neighbours in place.
    const auto folder = writeToneFolder ("Tone", R"({ "version": 1, "samples": { "Tone": { "root": 126, "tune": 3 } } })");
    ASSERT_TRUE (p.loadKeyboardFolder ("Tone", root()));
    ASSERT_NE (zoneNamed ("Tone"), nullptr);
    EXPECT_EQ (zoneNamed ("Tone")->rootKey, 126);
    const int version = p.keyboardMapVersion.load();

    // 126 + 5 would be 131 and is held at 127. The shift of -200 below is held at 0 in the same
    // way.
    EXPECT_TRUE (p.shiftSampleRoot ("Tone", 5));
    EXPECT_TRUE (p.tuningStatus.isEmpty());
    // A root that reached the file is not kept in the session list as well; that list is for roots
    // that could not be saved.
    EXPECT_TRUE (p.sessionSampleRoots.empty());
    EXPECT_EQ (p.keyboardMapVersion.load(), version + 1);
    EXPECT_EQ (zoneNamed ("Tone")->rootKey, 127);

    const auto written = juce::JSON::parse (folder.getChildFile (KeyMapping::keyMapFileName));
    EXPECT_EQ ((double) written["samples"]["Tone"]["root"], 127.0);
    EXPECT_EQ ((double) written["samples"]["Tone"]["tune"], 3.0);

    EXPECT_TRUE (p.shiftSampleRoot ("Tone", -200));
    EXPECT_EQ (zoneNamed ("Tone")->rootKey, 0);

    // Unknown samples, and no folder at all, are refused.
    EXPECT_FALSE (p.shiftSampleRoot ("Nobody", 1));
    p.loadKeyboardFolder ({}, root());
    EXPECT_FALSE (p.shiftSampleRoot ("Tone", 1));
    EXPECT_FALSE (p.resetSampleRoot ("Tone"));
}

TEST_F (KeyboardFolder, AKeyMapFileThatIsNotJsonKeepsTheRootForTheSession)
{
    // The text breaks off inside the object and does not parse, so its root of 61 has no effect on
    // the map.
    const auto folder = writeToneFolder ("Tone", "{ \"samples\": { \"Tone\": { \"root\": 61 ");
    const auto keyMapFile = folder.getChildFile (KeyMapping::keyMapFileName);
    const auto before = fileBytes (keyMapFile);
    writeToneFolder ("Other");

    ASSERT_TRUE (p.loadKeyboardFolder ("Tone", root()));
    const int startKey = zoneNamed ("Tone")->rootKey;  // no root of its own: the first chromatic key

    // Returns true although nothing was written: the new root is in force, held in the session
    // list, and the status text reports the failed save.
    EXPECT_TRUE (p.shiftSampleRoot ("Tone", 1));
    EXPECT_EQ (p.tuningStatus, "Not saved (orvel_keymap.json is not valid JSON; not changed): kept for this session");
    EXPECT_EQ (fileBytes (keyMapFile), before);
    // Must come before the lookup below, as operator[] would insert a missing entry. The list
    // holds the resulting root, not the shift: startKey + 1, not 1.
    ASSERT_EQ (p.sessionSampleRoots.count ("Tone"), 1u);
    EXPECT_EQ (p.sessionSampleRoots["Tone"], startKey + 1.0);
    EXPECT_EQ (zoneNamed ("Tone")->rootKey, startKey + 1);

    // Loading the same folder again keeps the session root; another folder drops it.
    ASSERT_TRUE (p.loadKeyboardFolder ("Tone", root()));
    EXPECT_EQ (zoneNamed ("Tone")->rootKey, startKey + 1);
    ASSERT_TRUE (p.loadKeyboardFolder ("Other", root()));
    EXPECT_TRUE (p.sessionSampleRoots.empty());
    ASSERT_TRUE (p.loadKeyboardFolder ("Tone", root()));
    EXPECT_EQ (zoneNamed ("Tone")->rootKey, startKey);

    // So does a new library location, though the Keyboard keeps the folder's name.
    EXPECT_TRUE (p.shiftSampleRoot ("Tone", 1));
    p.unloadAllSamples();
    EXPECT_TRUE (p.sessionSampleRoots.empty());
    EXPECT_TRUE (p.tuningStatus.isEmpty());
    ASSERT_TRUE (p.loadKeyboardFolder ("Tone", root()));
    EXPECT_EQ (zoneNamed ("Tone")->rootKey, startKey);

    // A reset after a failed shift drops the session root even though it cannot write either.
    EXPECT_TRUE (p.shiftSampleRoot ("Tone", 3));
    // Unlike a shift, a reset that cannot write returns false, and its status lacks the "kept for
    // this session" ending because nothing is kept. The zone still goes back to its starting key.
    EXPECT_FALSE (p.resetSampleRoot ("Tone"));
    EXPECT_EQ (p.tuningStatus, "Not saved (orvel_keymap.json is not valid JSON; not changed)");
    EXPECT_TRUE (p.sessionSampleRoots.empty());
    EXPECT_EQ (zoneNamed ("Tone")->rootKey, startKey);
    EXPECT_EQ (fileBytes (keyMapFile), before);
}

TEST_F (KeyboardFolder, AFileThatCannotBeWrittenKeepsTheRootForTheSession)
{
    const auto folder = writeToneFolder ("Tone");
    const auto keyMapFile = folder.getChildFile (KeyMapping::keyMapFileName);
    ASSERT_TRUE (keyMapFile.createDirectory());   // in the way of the file, for any user
    ASSERT_TRUE (p.loadKeyboardFolder ("Tone", root()));
    const int startKey = zoneNamed ("Tone")->rootKey;

    EXPECT_TRUE (p.shiftSampleRoot ("Tone", 2));
    EXPECT_EQ (p.tuningStatus, "Not saved (could not write " + keyMapFile.getFullPathName() + "): kept for this session");
    EXPECT_EQ (zoneNamed ("Tone")->rootKey, startKey + 2);
    // The failed write must leave what was in its way untouched.
    EXPECT_TRUE (keyMapFile.isDirectory());
}

TEST_F (KeyboardFolder, AReadOnlyFolderKeepsTheRootForTheSession)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the super-user writes into read-only folders";

    const auto folder = writeToneFolder ("Tone");
    ASSERT_TRUE (p.loadKeyboardFolder ("Tone", root()));
    const int startKey = zoneNamed ("Tone")->rootKey;
    // Not recursive: the folder itself loses write permission, which is enough to stop a new file
    // from being created in it.
    ASSERT_TRUE (folder.setReadOnly (true, false));

    EXPECT_TRUE (p.shiftSampleRoot ("Tone", 1));
    EXPECT_TRUE (p.tuningStatus.endsWith ("): kept for this session"));
    EXPECT_TRUE (p.tuningStatus.startsWith ("Not saved (could not write "));
    EXPECT_EQ (zoneNamed ("Tone")->rootKey, startKey + 1);
    EXPECT_FALSE (folder.getChildFile (KeyMapping::keyMapFileName).exists());
    // Gives write permission back, which deleting the folder's contents needs. The checks since
    // the change are EXPECTs, which do not leave the test on failure, so this line is still
    // reached.
    folder.setReadOnly (false, false);
}

TEST_F (KeyboardFolder, ResettingRemovesTheRootFromTheFile)
{
    const auto folder = writeToneFolder ("Tone", R"({ "version": 1, "samples": { "Tone": { "root": 70 } } })");
    ASSERT_TRUE (p.loadKeyboardFolder ("Tone", root()));
    EXPECT_EQ (zoneNamed ("Tone")->rootKey, 70);
    // Plants an old message to show that a successful reset clears it.
    p.tuningStatus = "Not saved (earlier)";

    EXPECT_TRUE (p.resetSampleRoot ("Tone"));
    EXPECT_TRUE (p.tuningStatus.isEmpty());
    const auto written = juce::JSON::parse (folder.getChildFile (KeyMapping::keyMapFileName));
    // The root was the entry's only property, and the whole entry goes with it rather than staying
    // behind empty.
    EXPECT_FALSE (written["samples"].hasProperty ("Tone"));
    EXPECT_NE (zoneNamed ("Tone")->rootKey, 70);
}

TEST_F (KeyboardFolder, CorrectionsNeverWriteOutsideTheLibraryLocation)
{
    writeToneFolder ("Tone");
    const auto outside = temp.child ("Escape");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (p.loadKeyboardFolder ("Tone", root()));

    // Loading would have refused this name. Shift and reset must therefore check the location
    // themselves before they write, instead of relying on the loader's check.
    p.keyboardFolderName = "../Escape";     // a name that bypassed the loader
    EXPECT_FALSE (p.shiftSampleRoot ("Tone", 1));
    EXPECT_FALSE (p.resetSampleRoot ("Tone"));
    EXPECT_FALSE (outside.getChildFile (KeyMapping::keyMapFileName).exists());
}

//==================================================================================================
TEST_F (KeyboardFolder, TheTuningSwitchReloadsTheFolderOnTheTimer)
{
    int version = p.keyboardMapVersion.load();
    // Setting the switch to 0 first also makes the later 1 a real change. The parameter only marks
    // a reload as pending; the reload runs from the timer, so the test has to pump messages before
    // it can look at the outcome.
    setParameter (p, "keyboard_tuneSamples", 0.0f);
    EXPECT_FALSE (p.keyboardTuneSamples.load());
    EXPECT_TRUE (testpump::pumpUntil ([&] { return ! p.keyboardReloadPending.load(); }));
    EXPECT_EQ (p.keyboardMapVersion.load(), version);       // no folder: nothing to reload

    writeKeysFolder();
    ASSERT_TRUE (p.loadKeyboardFolder ("Keys", root()));
    version = p.keyboardMapVersion.load();
    const auto map = p.keyboardEngine.getKeyMap();

    setParameter (p, "keyboard_tuneSamples", 1.0f);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return p.keyboardMapVersion.load() == version + 1; }));
    EXPECT_NE (p.keyboardEngine.getKeyMap(), map);
    // Gives the timer a further tick, in which a pending mark that was not cleared would show up
    // as a second reload.
    ASSERT_TRUE (testpump::pumpTimerTicks (ORVELAudioProcessor::tickIntervalMs));
    EXPECT_EQ (p.keyboardMapVersion.load(), version + 1);   // once per change
}

TEST_F (KeyboardFolder, UnloadingTheLibraryDropsTheMapAndKeepsTheFolderUntilItIsChosenAgain)
{
    const auto folder = writeKeysFolder();
    setParameter (p, "fade_in", 0.0f);
    ASSERT_TRUE (p.loadKeyboardFolder ("Keys", root()));
    // A note must be sounding when the library is unloaded, or the display state and the silence
    // checked below would prove nothing. The release time is not set to zero in this test, so the
    // silence right after the unload means a cut, not a fade.
    p.keyboardEngine.queueUiNote (60, 1.0f, true);
    render (blockSize);
    const int version = p.keyboardMapVersion.load();

    p.unloadAllSamples();
    EXPECT_EQ (p.keyboardEngine.getKeyMap(), nullptr);
    // The name survives while keyboardFolderLoaded() is false; a name alone does not show that a
    // folder is in use.
    EXPECT_EQ (p.keyboardFolderName, "Keys");
    EXPECT_FALSE (p.keyboardFolderLoaded());
    EXPECT_EQ (p.keyboardMapVersion.load(), version + 1);
    EXPECT_EQ (p.keyboardEngine.getDisplayState (0), 0);
    EXPECT_EQ (peakOf (render (blockSize), 0, blockSize), 0.0f);

    // The kept folder lay under the old location: neither the tuning switch's reload, nor a new
    // map mode, nor a root reset maps it or writes into it.
    setParameter (p, "keyboard_tuneSamples", 0.0f);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return ! p.keyboardReloadPending.load(); }));
    p.setKeyboardMapping (1, 0);
    // Two steps in total: the unload and the new map mode. The tuning switch adds none, since
    // there is no loaded folder to reload.
    EXPECT_EQ (p.keyboardMapVersion.load(), version + 2);
    EXPECT_FALSE (p.resetSampleRoot ("Keys_C3_p"));
    EXPECT_EQ (p.keyboardEngine.getKeyMap(), nullptr);
    EXPECT_EQ (p.library.getNumSamplesInFolder ("Keys"), 0);
    EXPECT_FALSE (folder.getChildFile (KeyMapping::keyMapFileName).exists());
    EXPECT_EQ (p.keyboardFolderName, "Keys");

    // Choosing it again decodes the folder afresh, and it sounds.
    EXPECT_TRUE (p.loadKeyboardFolder ("Keys", root()));
    EXPECT_TRUE (p.keyboardFolderLoaded());
    EXPECT_EQ (p.library.getNumSamplesInFolder ("Keys"), 4);
    p.keyboardEngine.queueUiNote (60, 1.0f, true);
    EXPECT_GT (peakOf (render (1024), 512, 1024), 0.1f);
}

TEST_F (KeyboardFolder, StressTheFolderNameIsReadWholeWhileItChanges)
{
    writeToneFolder ("FirstFolder");
    writeToneFolder ("B");
    std::atomic<bool> done { false };
    std::atomic<int> bad { 0 };

    std::thread reader ([&]
    {
        while (! done.load())
        {
            // Takes one copy so that the comparisons below judge the same value even if the name
            // changes in between. The two names differ in length, so a mixture of them would match
            // neither. An empty name is accepted because the reader may run before the first load.
            const juce::String name = p.keyboardFolderName;
            if (name.isNotEmpty() && name != "FirstFolder" && name != "B")
                ++bad;
        }
    });

    for (int i = 0; i < 40; ++i)
        p.loadKeyboardFolder (i % 2 == 0 ? "FirstFolder" : "B", root());
    // Has to come before join(), as the reader loops until it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ (bad.load(), 0);
}

//==================================================================================================
TEST (KeyboardRouting, ParametersReachTheEngineClamped)
{
    ORVELAudioProcessor p;
    auto& k = p.keyboardEngine;

    struct Row { const char* id; float value; std::function<float()> read; float expected; };
    // The rows run in order on one processor, so a later row for the same parameter overwrites the
    // earlier one. Not every bad value is clamped to the nearest limit: note source 2 falls back
    // to 0. Transpose drops the fraction towards zero, so -2.7 becomes -2 and not -3, and the
    // fade-in arrives in milliseconds but is read back in seconds, 20 as 0.02.
    const Row rows[] = {
        { "keyboard_volume", 0.3f,      [&] { return k.getVolume(); }, 0.3f },
        { "keyboard_volume", 1.5f,      [&] { return k.getVolume(); }, 1.0f },
        { "keyboard_glide", 250.0f,     [&] { return k.getGlideMs(); }, 250.0f },
        { "keyboard_glide", -4.0f,      [&] { return k.getGlideMs(); }, 0.0f },
        { "keyboard_noteSource", 1.0f,  [&] { return (float) k.getNoteSource(); }, 1.0f },
        { "keyboard_noteSource", 2.0f,  [&] { return (float) k.getNoteSource(); }, 0.0f },
        { "keyboard_release", 42.0f,    [&] { return k.getReleaseMs(); }, 42.0f },
        { "keyboard_velSens", 0.5f,     [&] { return k.getVelocitySensitivity(); }, 0.5f },
        { "keyboard_maxVoices", 100.0f, [&] { return (float) k.getMaxVoices(); }, 64.0f },
        { "keyboard_maxVoices", 0.0f,   [&] { return (float) k.getMaxVoices(); }, 1.0f },
        { "keyboard_maxVoices", 12.4f,  [&] { return (float) k.getMaxVoices(); }, 12.0f },
        { "keyboard_bendRange", 30.0f,  [&] { return (float) k.getBendRange(); }, 24.0f },
        { "keyboard_bendRange", -1.0f,  [&] { return (float) k.getBendRange(); }, 0.0f },
        { "keyboard_oneShot", 1.0f,     [&] { return k.isOneShot() ? 1.0f : 0.0f; }, 1.0f },
        { "keyboard_oneShot", 0.4f,     [&] { return k.isOneShot() ? 1.0f : 0.0f; }, 0.0f },
        { "keyboard_correction", 3.0f,  [&] { return (float) k.getCorrection(); }, 3.0f },
        { "keyboard_correction", 9.0f,  [&] { return (float) k.getCorrection(); }, 4.0f },
        { "globalTranspose", 3.0f,      [&] { return (float) k.getGlobalTranspose(); }, 3.0f },
        { "globalTranspose", -2.7f,     [&] { return (float) k.getGlobalTranspose(); }, -2.0f },
        { "fade_in", 20.0f,             [&] { return k.getFadeInTime(); }, 0.02f },
        { "glide_type", 3.0f,           [&] { return (float) k.getGlideType(); }, 3.0f },
    };

    for (const auto& row : rows)
    {
        // Calls the listener directly, so values such as 1.5 or -4 arrive as given and the limits
        // tested are those applied on the way to the engine.
        p.parameterChanged (row.id, row.value);
        EXPECT_FLOAT_EQ (row.read(), row.expected) << row.id << " = " << row.value;
    }

    setParameter (p, "exit_stutter", 1.0f);
    setParameter (p, "exit_doppler", 1.0f);
    setParameter (p, "exit_duration", 50.0f);
    // Each switch sets a bit of its own: the two together give 5, binary 101. The duration turns
    // from 50 milliseconds into 0.05 seconds.
    EXPECT_EQ (k.getExitBits(), 5);
    EXPECT_FLOAT_EQ (k.getExitSeconds(), 0.05f);
}

TEST (KeyboardRouting, PreparationReappliesTheKeyboardSettings)
{
    ORVELAudioProcessor p;
    setParameter (p, "keyboard_volume", 0.25f);
    setParameter (p, "keyboard_maxVoices", 7.0f);
    setParameter (p, "globalTranspose", -3.0f);
    setParameter (p, "glide_type", 1.0f);

    auto& k = p.keyboardEngine;
    // Changes the engine behind the parameters' back, to values that all differ from the parameter
    // settings. The checks below can then pass only if prepareToPlay pushes the parameters into
    // the engine again.
    k.setVolume (1.0f);
    k.setMaxVoices (64);
    k.setGlobalTranspose (0);
    k.setGlideType (5);

    p.prepareToPlay (rate, blockSize);
    EXPECT_FLOAT_EQ (k.getVolume(), 0.25f);
    EXPECT_EQ (k.getMaxVoices(), 7);
    EXPECT_EQ (k.getGlobalTranspose(), -3);
    EXPECT_EQ (k.getGlideType(), 1);
}
