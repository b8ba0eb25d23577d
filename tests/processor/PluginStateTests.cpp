/*
 * Checks what the processor writes into the state a host saves and what it makes of a state it is
 * handed. That state is one XML tree: a PARAM element for each parameter, then one element for
 * each of six modules. Most tests take the XML of one processor, often after editing it, restore
 * it into another and compare parameters, engines, library and the text of a further save. The
 * state names folders and files but holds no audio, so a restore loads samples from disk; the
 * fixture therefore builds a temporary library with further samples outside it. The last tests
 * cover number parsing, hostless text input and calls from a second thread.
 */
#include <gtest/gtest.h>

#include "MessagePump.h"
#include "StateTestSupport.h"
#include "processor/SavedStateInput.h"

#include <climits>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace statetest;

namespace
{
// The sequence matters, not just the names: tests compare this list with the module elements in
// the order they were saved.
const juce::StringArray moduleTags { "EmitterFolders", "UIState", "EmitterSettings", "Looper", "Sequencer", "Keyboard" };

// The result belongs to xml and is null if there is no such element. Tests that dereference it
// directly rely on the element having been written.
juce::XmlElement* child (juce::XmlElement& xml, const char* tag)
{
    return xml.getChildByName (tag);
}

// Only names a sample and a folder. Nothing is loaded, and the remaining fields keep the defaults
// of SequencerTrack.
SequencerTrack makeTrack (const juce::String& name, const juce::String& folder, double start)
{
    SequencerTrack t;
    t.sampleName = name;
    t.folder = folder;
    t.startTime = start;
    return t;
}

// A library with one folder of each kind, samples outside it, and a processor that uses them all.
class SavedState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lib.addFolder ("Drops", { { "drop1.wav", { 0 } }, { "drop2.wav", { 7 } } }, false, "oneshot");
        lib.addFolder ("Pads", { { "padA.wav", { 0, 4, 7 } }, { "padB.wav", { 0 } }, { "padC.wav", { 7 } } }, true);
        lib.addFolder ("Keys", { { "Piano C3.wav", { 0 } }, { "Piano G3.wav", { 7 } } }, true);
        lib.addFolder ("Beats", { { "Kick.wav", {} }, { "Snare.wav", {} } }, true);
        // "Hit" lies below the library root, so its path can be saved relative to it. "Dragged"
        // and "Far" lie outside the root and have to be saved with their full paths.
        ASSERT_TRUE (TemporaryLibrary::writeTone (lib.root().getChildFile ("Loose/Hit.wav"), 0.3f));
        ASSERT_TRUE (TemporaryLibrary::writeTone (dragged, 0.35f));
        ASSERT_TRUE (TemporaryLibrary::writeTone (far, 0.4f));
    }

    juce::File folder (const juce::String& name) const { return lib.root().getChildFile (name); }

    // Every module set to something that differs from a fresh processor.
    void configure (ORVELAudioProcessor& p)
    {
        // Sync goes off before preparation, so the harmony stays the prepared one and no outside
        // change can alter the results.
        setPlainValue (p, "syncToLodestar", 0.0f);
        setPlainValue (p, "keyboard_tuneSamples", 0.0f);
        p.prepareToPlay (48000.0, 256);
        setPlainValue (p, "masterVolume", 0.3f);
        setPlainValue (p, "emitter_5_volume", 0.2f);
        setPlainValue (p, "looper_pad0_volume", 0.4f);
        setPlainValue (p, "seq_midiOutput", 1.0f);

        for (auto* name : { "Drops", "Beats" })
            ASSERT_TRUE (p.library.loadFolder (folder (name), name));
        // Two rows share one folder and a third has another, so a restore must give folders to
        // rows by index and cannot rely on names being unique.
        p.emitterEngine.setRowFolder (0, "Drops");
        p.emitterEngine.setRowFolder (5, "Beats");
        p.emitterEngine.setRowFolder (9, "Drops");
        // Row 5 differs in both settings, row 9 only in allowDuplicate and row 0 in neither. This
        // shows which rows get an entry in EmitterSettings: 5 and 9.
        p.emitterEngine.setRowNoteSource (5, 0);
        p.emitterEngine.setRowAllowDuplicate (5, true);
        p.emitterEngine.setRowAllowDuplicate (9, true);

        ASSERT_TRUE (p.library.loadFolder (folder ("Pads"), "Pads"));
        p.looperEngine.setPadFolder (0, "Pads");
        runBlocks (p);
        // Index 2 is "padC" in the list padA, padB, padC. The state stores that name, and a
        // restore has to find the index again.
        p.looperEngine.selectSample (0, 2);
        p.looperEngine.setPadRepeatMode (0, 1);

        // "UserPad2" is a key in the sample library with no folder of that name on disk. Its two
        // samples come from different places, so the state can bring them back only by listing
        // their files.
        ASSERT_TRUE (p.library.loadSample (dragged, { 0 }, "UserPad2", true));
        ASSERT_TRUE (p.library.loadSample (folder ("Loose/Hit.wav"), {}, "UserPad2", true));
        p.looperEngine.setPadFolder (2, "UserPad2");
        // Pad 3 has a repeat mode but no folder. It still needs an entry, because its mode differs
        // from the default.
        p.looperEngine.setPadRepeatMode (3, 1);
        runBlocks (p);
        p.padCount = 6;

        // The key "Far" is no folder of the library either, so the track that uses this sample
        // depends on a saved path.
        ASSERT_TRUE (p.library.loadSample (far, {}, "Far", true));
        // This track gives most fields a value of their own; the one after it covers solo and a
        // sample outside the library.
        auto kick = makeTrack ("Kick", "Beats", 0.5);
        kick.duration = 0.25;
        kick.volume = 0.6f;
        kick.muted = true;
        kick.midiNote = 36;
        kick.midiChannel = 10;
        p.sequencerEngine.addTrack (kick);
        auto outside = makeTrack ("Far", "Far", 2.0);
        outside.solo = true;
        p.sequencerEngine.addTrack (outside);
        p.sequencerEngine.setNoteSource (0);
        p.sequencerEngine.setLength (12.0);

        // Mode 2 is saved as "chromatic". Mode and octave shift are set before the folder is
        // loaded.
        p.keyboardMapMode = 2;
        p.keyboardOctaveShift = -2;
        p.loadKeyboardFolder ("Keys", lib.root().getFullPathName());

        p.expandedEmitter = 5;
        p.autoPopulateCursor = 3;
    }

    // What configure set, as a fresh processor restored from its state must hold it.
    void expectConfigured (ORVELAudioProcessor& q)
    {
        // The expected value stands first in these comparisons. The numbers must match those in
        // configure, so a change there needs one here.
        EXPECT_FLOAT_EQ (0.3f, plainValue (q, "masterVolume"));
        EXPECT_FLOAT_EQ (0.2f, plainValue (q, "emitter_5_volume"));
        EXPECT_FLOAT_EQ (0.4f, plainValue (q, "looper_pad0_volume"));
        EXPECT_FLOAT_EQ (0.0f, plainValue (q, "syncToLodestar"));

        // Goes through all 88 rows, not just the three that were set, so a value that lands on a
        // wrong row is caught too. Note source 0 is saved as "scale" and 1 as "chord".
        for (int row = 0; row < 88; ++row)
        {
            const juce::String expected = row == 0 || row == 9 ? "Drops" : row == 5 ? "Beats" : "";
            EXPECT_EQ (expected, q.emitterEngine.getRowFolder (row)) << row;
            EXPECT_EQ (row == 5 ? 0 : 1, q.emitterEngine.getRowNoteSource (row)) << row;
            EXPECT_EQ (row == 5 || row == 9, q.emitterEngine.getRowAllowDuplicate (row)) << row;
        }
        // Naming a folder in a row is not enough: the restore must also have loaded its samples
        // into the library.
        EXPECT_EQ (2, q.library.getNumSamplesInFolder ("Drops"));
        EXPECT_EQ (2, q.library.getNumSamplesInFolder ("Beats"));
        EXPECT_EQ (5, q.expandedEmitter);
        EXPECT_EQ (3, q.autoPopulateCursor);

        EXPECT_EQ (6, q.padCount);
        EXPECT_EQ (juce::String ("Pads"), q.looperEngine.getPadFolder (0));
        EXPECT_EQ ((juce::StringArray { "padA", "padB", "padC" }), q.looperEngine.getPadSampleNames (0));
        EXPECT_EQ (1, q.looperEngine.getPadRepeatMode (0));
        EXPECT_EQ (juce::String ("UserPad2"), q.looperEngine.getPadFolder (2));
        // The pad's list keeps the order in which the files were loaded and saved: "Dragged"
        // before "Hit".
        EXPECT_EQ ((juce::StringArray { "Dragged", "Hit" }), q.looperEngine.getPadSampleNames (2));
        const auto* draggedSample = q.library.lockedFindSample ("Dragged");
        ASSERT_NE (nullptr, draggedSample);
        EXPECT_EQ (dragged, draggedSample->file);
        // Pad 3 comes back with its mode and no folder, while pad 1, which was never touched,
        // keeps the default mode 0.
        EXPECT_EQ (juce::String (""), q.looperEngine.getPadFolder (3));
        EXPECT_EQ (1, q.looperEngine.getPadRepeatMode (3));
        EXPECT_EQ (0, q.looperEngine.getPadRepeatMode (1));

        const auto& tracks = q.sequencerEngine.getTracks();
        ASSERT_EQ (2u, tracks.size());
        EXPECT_EQ (juce::String ("Kick"), tracks[0].sampleName);
        EXPECT_EQ (juce::String ("Beats"), tracks[0].folder);
        EXPECT_DOUBLE_EQ (0.5, tracks[0].startTime);
        EXPECT_DOUBLE_EQ (0.25, tracks[0].duration);
        EXPECT_FLOAT_EQ (0.6f, tracks[0].volume);
        EXPECT_TRUE (tracks[0].muted);
        EXPECT_EQ (36, tracks[0].midiNote);
        EXPECT_EQ (10, tracks[0].midiChannel);
        EXPECT_EQ (juce::String ("Far"), tracks[1].sampleName);
        // configure never sets this track's file. The path is that of the library sample the track
        // names, which is how the restored processor can find it outside the library.
        EXPECT_EQ (far.getFullPathName(), tracks[1].file);
        EXPECT_TRUE (tracks[1].solo);
        const auto* farSample = q.library.lockedFindSample ("Far");
        ASSERT_NE (nullptr, farSample);
        EXPECT_EQ (far, farSample->file);
        EXPECT_EQ (0, q.sequencerEngine.getNoteSource());
        EXPECT_DOUBLE_EQ (12.0, q.sequencerEngine.getLength());

        EXPECT_EQ (juce::String ("Keys"), q.keyboardFolderName.get());
        EXPECT_EQ (2, q.keyboardMapMode);
        EXPECT_EQ (-2, q.keyboardOctaveShift);
        // A key map exists only if the folder's samples were loaded and mapped, so this checks
        // more than the name.
        EXPECT_NE (nullptr, q.keyboardEngine.getKeyMap());
    }

    // Must stay above the two files below: members are initialised in the order of declaration,
    // and both paths are built from lib.
    TemporaryLibrary lib;
    juce::File dragged = lib.home().getChildFile ("Elsewhere/Dragged.wav");
    juce::File far = lib.home().getChildFile ("Far Away/Far.wav");
};
} // namespace

//==================================================================================================
TEST_F (SavedState, BlockIsJucesBinaryXmlWithTheModulesAfterTheParameters)
{
    ORVELAudioProcessor p;
    juce::MemoryBlock block;
    p.getStateInformation (block);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // The block holds four magic bytes, a four-byte length, the text and a closing zero, so 9
    // bytes are not text. The test stops here on a shorter block, because the size minus 9 would
    // wrap around in size_t.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (0, std::memcmp (bytes, "VC2!", 4));
    EXPECT_EQ (block.getSize() - 9, (size_t) juce::ByteOrder::littleEndianInt (bytes + 4));
    EXPECT_EQ (0, bytes[block.getSize() - 1]);

    // The text starts after the 8 header bytes and ends before the closing zero, hence size - 9
    // bytes.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) block.getSize() - 9);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (nullptr, xml);
    EXPECT_EQ (juce::String ("ORVELParams"), xml->getTagName());

    // 855 parameters first, then the six module children in order.
    int index = 0;
    // The loop checks the tags of the first 855 children and counts the rest; the module elements
    // are compared by name and order afterwards.
    for (auto* c : xml->getChildIterator())
    {
        if (index < 855)
        {
            EXPECT_TRUE (c->hasTagName ("PARAM")) << index;
        }
        ++index;
    }
    EXPECT_EQ (855 + 6, index);
    EXPECT_EQ (moduleTags, moduleChildTags (*xml));

    // A fresh processor writes the defaults.
    EXPECT_EQ (0, child (*xml, "EmitterFolders")->getNumChildElements());
    EXPECT_EQ (juce::String ("-1"), child (*xml, "UIState")->getStringAttribute ("expandedEmitter"));
    EXPECT_EQ (juce::String ("0"), child (*xml, "UIState")->getStringAttribute ("autoPopulateCursor"));
    EXPECT_EQ (0, child (*xml, "EmitterSettings")->getNumChildElements());
    EXPECT_EQ (juce::String ("4"), child (*xml, "Looper")->getStringAttribute ("padCount"));
    EXPECT_EQ (0, child (*xml, "Looper")->getNumChildElements());
    EXPECT_EQ (juce::String ("chord"), child (*xml, "Sequencer")->getStringAttribute ("noteSource"));
    // The Sequencer's tracks travel as JSON text inside an XML attribute, so a reader has to parse
    // twice.
    EXPECT_EQ (juce::String (R"({"length": 8.0, "tracks": []})"), child (*xml, "Sequencer")->getStringAttribute ("data"));
    EXPECT_EQ (juce::String (""), child (*xml, "Keyboard")->getStringAttribute ("folder"));
    EXPECT_EQ (juce::String ("auto"), child (*xml, "Keyboard")->getStringAttribute ("mapMode"));
    EXPECT_EQ (juce::String ("0"), child (*xml, "Keyboard")->getStringAttribute ("octaveShift"));
}

TEST_F (SavedState, WritesEachModuleInItsForm)
{
    ORVELAudioProcessor p;
    configure (p);
    const auto xml = savedXml (p);
    ASSERT_NE (nullptr, xml);

    // Comparing the whole element as text also catches an extra attribute, a changed order of
    // attributes or an entry for a row that has no folder.
    EXPECT_EQ (juce::String (R"(<EmitterFolders><Folder index="0" name="Drops"/><Folder index="5" name="Beats"/><Folder index="9" name="Drops"/></EmitterFolders>)"),
               child (*xml, "EmitterFolders")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    EXPECT_EQ (juce::String (R"(<UIState expandedEmitter="5" autoPopulateCursor="3"/>)"),
               child (*xml, "UIState")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    // An entry carries both attributes even if just one differs: row 9 is written with its default
    // "chord" because allowDuplicate is set.
    EXPECT_EQ (juce::String (R"(<EmitterSettings><Emitter index="5" noteSource="scale" allowDuplicate="1"/><Emitter index="9" noteSource="chord" allowDuplicate="1"/></EmitterSettings>)"),
               child (*xml, "EmitterSettings")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));

    // Pad 0's samples lie in its folder's "samples": no files. Pad 2 holds a sample from elsewhere,
    // so every loaded sample of its list is named, inside the library by relative path.
    EXPECT_EQ ("<Looper padCount=\"6\">"
               "<Pad index=\"0\" folder=\"Pads\" sample=\"padC\" repeatMode=\"all\"/>"
               "<Pad index=\"2\" folder=\"UserPad2\" sample=\"Dragged\" repeatMode=\"one\">"
               "<File path=\"" + dragged.getFullPathName() + "\"/><File path=\"Loose/Hit.wav\"/></Pad>"
               "<Pad index=\"3\" folder=\"\" repeatMode=\"all\"/></Looper>",
               child (*xml, "Looper")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));

    // The Kick lies in its folder: no "file"; the far sample keeps its full path.
    const auto* sequencer = child (*xml, "Sequencer");
    EXPECT_EQ (juce::String ("scale"), sequencer->getStringAttribute ("noteSource"));
    // The JSON is parsed here instead of compared as text, so the spelling of its numbers does not
    // matter.
    const auto data = juce::JSON::parse (sequencer->getStringAttribute ("data"));
    EXPECT_DOUBLE_EQ (12.0, (double) data["length"]);
    const auto* tracks = data["tracks"].getArray();
    ASSERT_NE (nullptr, tracks);
    ASSERT_EQ (2, tracks->size());
    EXPECT_FALSE ((*tracks)[0].hasProperty ("file"));
    EXPECT_EQ (far.getFullPathName(), (*tracks)[1]["file"].toString());
    // DynamicObject keeps its properties in the order they were added, so this list shows the
    // order in which the members were written.
    juce::StringArray order;
    for (const auto& member : (*tracks)[1].getDynamicObject()->getProperties())
        order.add (member.name.toString());
    EXPECT_EQ ((juce::StringArray { "sampleName", "folder", "file", "startTime", "duration", "transposition",
                                    "volume", "muted", "solo", "midiNote", "midiChannel" }), order);

    EXPECT_EQ (juce::String (R"(<Keyboard folder="Keys" mapMode="chromatic" octaveShift="-2"/>)"),
               child (*xml, "Keyboard")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
}

TEST_F (SavedState, RoundTripKeepsEveryModule)
{
    ORVELAudioProcessor p;
    configure (p);
    juce::MemoryBlock state;
    p.getStateInformation (state);

    ORVELAudioProcessor q;
    // The second processor has not been prepared at this point, so the restore has to work before
    // a sample rate is known.
    restore (q, state);
    expectConfigured (q);

    // Saved again before the audio thread ran, and after: the same modules both times.
    const auto first = savedXml (p);
    // No block has run in q, so no audio callback can have taken up the choice of "padC" for pad
    // 0. The save must name it all the same, or a host that saves right after loading would lose
    // it.
    const auto beforeBlocks = savedXml (q);
    EXPECT_EQ (moduleText (*first), moduleText (*beforeBlocks));

    q.prepareToPlay (48000.0, 256);
    runBlocks (q);
    // Once blocks run, the saved name "padC" has become index 2 again.
    EXPECT_EQ (2, q.looperEngine.getPadSampleIndex (0));
    EXPECT_EQ (moduleText (*first), moduleText (*savedXml (q)));

    // A new library location empties the library: the rows and the Keyboard are saved with their
    // folders all the same.
    q.unloadAllSamples();
    // Only the rows and the Keyboard are compared: their elements store folder names, which do not
    // depend on loaded samples.
    const auto unloaded = savedXml (q);
    for (auto* tag : { "EmitterFolders", "Keyboard" })
        EXPECT_EQ (child (*first, tag)->toString(), child (*unloaded, tag)->toString()) << tag;
}

TEST_F (SavedState, LatestValuesWinAfterASecondRestore)
{
    ORVELAudioProcessor p;
    configure (p);
    const auto firstState = savedXml (p);

    ORVELAudioProcessor q;
    restore (q, *firstState);
    // Changes made after a restore must replace what the first state brought, both in the engines
    // and in the next save.
    q.emitterEngine.setRowFolder (0, "Beats");
    q.padCount = 2;
    q.expandedEmitter = 7;
    q.keyboardMapMode = 1;
    q.sequencerEngine.clearTracks();
    setPlainValue (q, "masterVolume", 0.9f);

    const auto second = savedXml (q);
    ASSERT_NE (nullptr, second);
    EXPECT_EQ (moduleTags, moduleChildTags (*second)); // each module once

    ORVELAudioProcessor r;
    restore (r, *firstState);
    // The second restore lands on a processor that already holds the first state, so leftovers of
    // the first would show up in the checks below.
    restore (r, *second);
    EXPECT_EQ (juce::String ("Beats"), r.emitterEngine.getRowFolder (0));
    EXPECT_EQ (2, r.padCount);
    EXPECT_EQ (7, r.expandedEmitter);
    EXPECT_EQ (1, r.keyboardMapMode);
    // An empty track list in a valid state removes the two tracks of the first state. A list that
    // cannot be read leaves the tracks alone, as a later test shows.
    EXPECT_EQ (0, r.sequencerEngine.getNumTracks());
    EXPECT_FLOAT_EQ (0.9f, plainValue (r, "masterVolume"));

    // r's own tree carries no module children into its next save either.
    for (auto c : r.apvts.state)
        EXPECT_TRUE (c.hasType ("PARAM"));
    EXPECT_EQ (moduleText (*second), moduleText (*savedXml (r)));
}

TEST_F (SavedState, RestoresEveryTransportFlagOffAndStopsTheModules)
{
    ORVELAudioProcessor p;
    configure (p);
    // Of the two tracks from configure, one is muted and the other starts at 2.0, so this adds one
    // that begins at 0.
    p.sequencerEngine.addTrack (makeTrack ("Snare", "Beats", 0.0));
    setPlainValue (p, "sequencer_playing", 1.0f);
    setPlainValue (p, "emitter_0_playing", 1.0f);
    setPlainValue (p, "looper_pad_0_playing", 1.0f);
    setPlainValue (p, "looper_pad_2_playing", 1.0f);
    runBlocks (p);
    ASSERT_TRUE (p.sequencerEngine.isPlaying());
    ASSERT_TRUE (p.looperEngine.isPadPlaying (0));

    auto xml = savedXml (p);
    // The flags are saved as they are, at 1. Switching them off is therefore the work of the
    // restore, not of the save.
    EXPECT_DOUBLE_EQ (1.0, savedParameter (*xml, "sequencer_playing"));
    EXPECT_DOUBLE_EQ (1.0, savedParameter (*xml, "looper_pad_2_playing"));

    // Restored into the very processor that plays, with one transport flag missing from the state.
    for (auto* c : xml->getChildWithTagNameIterator ("PARAM"))
        if (c->getStringAttribute ("id") == "emitter_0_playing")
        {
            // This deletes c, which the iterator still points to, so the loop must be left at
            // once. An ordinary parameter missing from a state keeps its current value; a
            // transport flag, here at 1, must go to 0 nevertheless.
            xml->removeChildElement (c, true);
            break;
        }
    restore (p, *xml);
    // The engines are checked after some blocks, so a stop that is carried out in processBlock has
    // been made by then.
    runBlocks (p);

    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (ORVELAudioProcessor::isTransportParameter (ranged->paramID))
            {
                // getValue returns the host's 0 to 1 range, in which 0 is off.
                EXPECT_EQ (0.0f, ranged->getValue()) << ranged->paramID;
            }
    EXPECT_FALSE (p.sequencerEngine.isPlaying());
    EXPECT_FALSE (p.emitterEngine.isRowPlaying (0));
    for (int pad = 0; pad < 12; ++pad)
        EXPECT_FALSE (p.looperEngine.isPadPlaying (pad)) << pad;
}

TEST (SavedStateNames, TransportParametersAndPathsForTheState)
{
    for (auto* id : { "sequencer_playing", "emitter_allPlaying", "looper_allPlaying", "emitter_0_playing",
                      "emitter_87_playing", "looper_pad_11_playing" })
        EXPECT_TRUE (ORVELAudioProcessor::isTransportParameter (id)) << id;
    // The ending alone does not decide: "keyboard_playing" ends like a transport flag but is not
    // one.
    for (auto* id : { "looper_pad0_volume", "emitter_0_volume", "masterVolume", "seq_midiOutput", "keyboard_playing" })
        EXPECT_FALSE (ORVELAudioProcessor::isTransportParameter (id)) << id;

    // A file below this root is stored relative to it, which keeps the state valid if the library
    // moves. Any other file keeps its full path.
    const juce::File root ("/music/lib");
    EXPECT_EQ (juce::String ("Pads/samples/a.wav"), ORVELAudioProcessor::pathForState (juce::File ("/music/lib/Pads/samples/a.wav"), root));
    EXPECT_EQ (juce::String ("/music/other/a.wav"), ORVELAudioProcessor::pathForState (juce::File ("/music/other/a.wav"), root));
    // "/music/library" begins with the characters of "/music/lib" but does not lie below it.
    // Comparing the bare text would wrongly cut this path.
    EXPECT_EQ (juce::String ("/music/library/a.wav"), ORVELAudioProcessor::pathForState (juce::File ("/music/library/a.wav"), root));
}

TEST (SavedStateNames, IntegersReadLikeAtoiWithoutOverflow)
{
    // Reading skips leading white space, takes one sign and stops at the first character that is
    // no digit: "4.9" gives 4, and "- 5" gives 0 because a space follows the sign. Values beyond
    // int stop at its limits, so 2147483648, one too many, becomes INT_MAX.
    struct Case { const char* text; int expected; };
    for (const auto& c : { Case { "12", 12 }, Case { "  -7", -7 }, Case { "+3x", 3 }, Case { "4.9", 4 },
                           Case { "", 0 }, Case { "abc", 0 }, Case { "- 5", 0 }, Case { "\t\n 42", 42 },
                           Case { "99999999999999999999", INT_MAX }, Case { "-99999999999999999999", INT_MIN },
                           Case { "2147483647", INT_MAX }, Case { "-2147483648", INT_MIN }, Case { "2147483648", INT_MAX } })
        EXPECT_EQ (c.expected, SavedStateInput::parseInteger (c.text)) << c.text;

    // Stricter than parseInteger: apart from spaces around it, the whole text must be one finite
    // number. "+3x" still gives the integer 3, whereas "0.5x" gives no number at all.
    EXPECT_EQ (0.25, SavedStateInput::parseNumber (" 0.25 "));
    EXPECT_EQ (-3.0, SavedStateInput::parseNumber ("-3"));
    for (auto* bad : { "", "nan", "inf", "-inf", "1e999", "0.5x", "x", "." })
        EXPECT_FALSE (SavedStateInput::parseNumber (bad).has_value()) << bad;
}

TEST_F (SavedState, LegacyEmitterValuesMoveToRowZeroOnce)
{
    ORVELAudioProcessor p;
    auto xml = savedXml (p);
    for (auto* c : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = c->getStringAttribute ("id");
        // 12 differs from the legacy default 8, which marks it as a value someone chose and so one
        // to move to row 0.
        if (id == "emitter_maxParticles") c->setAttribute ("value", 12.0);
        if (id == "emitter_mode")         c->setAttribute ("value", 1.0);
        // Row 0's own mode is stored as 0, so the 1 found after the restore can only have come
        // from "emitter_mode".
        if (id == "emitter_0_mode")       c->setAttribute ("value", 0.0);
    }

    ORVELAudioProcessor q;
    restore (q, *xml);
    EXPECT_FLOAT_EQ (12.0f, plainValue (q, "emitter_0_maxParticles"));
    EXPECT_FLOAT_EQ (1.0f, plainValue (q, "emitter_0_mode"));
    // The move concerns row 0 alone; row 1 stays at 8.
    EXPECT_FLOAT_EQ (8.0f, plainValue (q, "emitter_1_maxParticles"));

    // The user's later value for row 0 survives the next round trip.
    setPlainValue (q, "emitter_0_maxParticles", 20.0f);
    ORVELAudioProcessor r;
    // If the legacy 12 were still in q's saved state, this restore would move it again and
    // overwrite the 20.
    restore (r, *savedXml (q));
    EXPECT_FLOAT_EQ (20.0f, plainValue (r, "emitter_0_maxParticles"));

    // The legacy defaults (8 and Random) leave row 0 alone.
    ORVELAudioProcessor s;
    auto untouched = savedXml (s);
    for (auto* c : untouched->getChildWithTagNameIterator ("PARAM"))
        if (c->getStringAttribute ("id") == "emitter_0_maxParticles")
            c->setAttribute ("value", 30.0);
    restore (s, *untouched);
    EXPECT_FLOAT_EQ (30.0f, plainValue (s, "emitter_0_maxParticles"));
    EXPECT_FLOAT_EQ (1.0f, plainValue (s, "emitter_0_mode"));
}

TEST_F (SavedState, AttributesTakeTheirDefaultsAndClamps)
{
    // A case changes one attribute of an otherwise complete state and names the value the
    // processor must then hold.
    struct Case
    {
        const char* element;
        const char* attribute;
        const char* text;   // nullptr: the attribute is removed
        std::function<int (ORVELAudioProcessor&)> read;
        int expected;
    };
    auto pads = [] (ORVELAudioProcessor& q) { return q.padCount; };
    auto shift = [] (ORVELAudioProcessor& q) { return q.keyboardOctaveShift; };
    auto mode = [] (ORVELAudioProcessor& q) { return q.keyboardMapMode; };
    auto expanded = [] (ORVELAudioProcessor& q) { return q.expandedEmitter; };
    auto cursor = [] (ORVELAudioProcessor& q) { return q.autoPopulateCursor; };

    // Pad counts are held to 1 to 12, octave shifts to -4 to 4 and the expanded row to -1 to 87;
    // the cursor has only a lower limit, 0. Absent and unreadable differ: no padCount gives the
    // default 4, but "many" reads as 0 and is raised to 1. Map modes match by exact spelling, so
    // "Stretch" falls back to 0.
    const Case cases[] = {
        { "Looper", "padCount", "0", pads, 1 },
        { "Looper", "padCount", "20", pads, 12 },
        { "Looper", "padCount", nullptr, pads, 4 },
        { "Looper", "padCount", " 7 pads", pads, 7 },
        { "Looper", "padCount", "99999999999999", pads, 12 },
        { "Looper", "padCount", "-99999999999999", pads, 1 },
        { "Looper", "padCount", "many", pads, 1 },
        { "Keyboard", "octaveShift", "9", shift, 4 },
        { "Keyboard", "octaveShift", "-9", shift, -4 },
        { "Keyboard", "octaveShift", nullptr, shift, 0 },
        { "Keyboard", "mapMode", "stretch", mode, 1 },
        { "Keyboard", "mapMode", "chromatic", mode, 2 },
        { "Keyboard", "mapMode", "Stretch", mode, 0 },
        { "Keyboard", "mapMode", nullptr, mode, 0 },
        { "UIState", "expandedEmitter", "40", expanded, 40 },
        { "UIState", "expandedEmitter", "500", expanded, 87 },
        { "UIState", "expandedEmitter", "-7", expanded, -1 },
        { "UIState", "expandedEmitter", nullptr, expanded, -1 },
        { "UIState", "autoPopulateCursor", "-3", cursor, 0 },
        { "UIState", "autoPopulateCursor", "99999999999", cursor, INT_MAX },
        { "UIState", "autoPopulateCursor", nullptr, cursor, 0 },
    };

    ORVELAudioProcessor p;
    // The configured state holds 6 pads, shift -2, mode 2, row 5 and cursor 3, so the default
    // expected for an absent attribute cannot be mistaken for the saved value.
    configure (p);
    const auto saved = savedXml (p);

    // One processor takes every case: each restore sets all of these again.
    ORVELAudioProcessor q;
    for (const auto& c : cases)
    {
        // A deep copy, so that an edit for one case does not carry over into the next.
        auto xml = std::make_unique<juce::XmlElement> (*saved);
        auto* e = xml->getChildByName (c.element);
        if (c.text == nullptr)
            e->removeAttribute (c.attribute);
        else
            e->setAttribute (c.attribute, c.text);

        restore (q, *xml);
        EXPECT_EQ (c.expected, c.read (q)) << c.element << " " << c.attribute << " " << (c.text != nullptr ? c.text : "(absent)");
    }
}

TEST_F (SavedState, MissingElementsAndBadEntriesKeepWhatTheModulesHad)
{
    ORVELAudioProcessor p;
    configure (p);
    auto xml = savedXml (p);

    // Folder entries: index 88 and an empty name are skipped; a folder that is gone is kept,
    // unloaded.
    auto* folders = xml->getChildByName ("EmitterFolders");
    // The saved entries go first, so only the hand-made ones below decide what the rows receive.
    folders->deleteAllChildElements();
    struct Entry { const char* index; const char* name; };
    for (const auto& e : { Entry { "88", "Beats" }, Entry { "1", "" }, Entry { "2", "Gone" }, Entry { "x", "Beats" },
                           Entry { "3", "Beats" } })
    {
        auto* f = folders->createNewChildElement ("Folder");
        f->setAttribute ("index", e.index);
        f->setAttribute ("name", e.name);
    }
    xml->getChildByName ("Keyboard")->setAttribute ("folder", "Gone");
    xml->getChildByName ("Keyboard")->setAttribute ("mapMode", "stretch");
    xml->getChildByName ("Keyboard")->setAttribute ("octaveShift", "3");
    // Valid JSON, but an array where an object is expected, so there is no "tracks" member to
    // read.
    xml->getChildByName ("Sequencer")->setAttribute ("data", "[1, 2]");
    xml->removeChildElement (xml->getChildByName ("UIState"), true);
    xml->removeChildElement (xml->getChildByName ("EmitterSettings"), true);

    ORVELAudioProcessor q;
    // These values are set before the restore and differ from the defaults, so a value that was
    // kept can be told from one that was reset.
    q.emitterEngine.setRowFolder (1, "Mine");
    q.emitterEngine.setRowFolder (2, "Mine too");
    q.emitterEngine.setRowFolder (40, "Kept");
    q.emitterEngine.setRowNoteSource (7, 0);
    q.expandedEmitter = 12;
    q.autoPopulateCursor = 4;
    q.sequencerEngine.addTrack (makeTrack ("Kick", "Beats", 1.0));
    restore (q, *xml);

    // An entry with an empty name is skipped; it does not clear the folder the row had.
    EXPECT_EQ (juce::String ("Mine"), q.emitterEngine.getRowFolder (1));
    // A folder that no longer exists still replaces the old name, so the row finds it again should
    // the folder come back.
    EXPECT_EQ (juce::String ("Gone"), q.emitterEngine.getRowFolder (2));
    EXPECT_EQ (0, q.library.getNumSamplesInFolder ("Gone"));
    EXPECT_EQ (juce::String ("Beats"), q.emitterEngine.getRowFolder (3));
    EXPECT_EQ (juce::String ("Kept"), q.emitterEngine.getRowFolder (40));
    // Index 88 is one past the last row. It is dropped, not pulled back to 87 as an
    // expandedEmitter that is too large would be.
    EXPECT_EQ (juce::String (""), q.emitterEngine.getRowFolder (87));
    EXPECT_EQ (0, q.emitterEngine.getRowNoteSource (7));  // no EmitterSettings: rows keep theirs
    EXPECT_EQ (12, q.expandedEmitter);                     // no UIState: both keep theirs
    EXPECT_EQ (4, q.autoPopulateCursor);
    EXPECT_EQ (1, q.sequencerEngine.getNumTracks());       // data is no object: tracks untouched
    // The Sequencer's attributes are read independently: unreadable track data does not hold back
    // "scale", which is 0.
    EXPECT_EQ (0, q.sequencerEngine.getNoteSource());      // the note source is still read

    // A missing Keyboard folder leaves the Keyboard without a map but keeps its name; mode and
    // shift still apply.
    EXPECT_EQ (juce::String ("Gone"), q.keyboardFolderName.get());
    EXPECT_EQ (nullptr, q.keyboardEngine.getKeyMap());
    EXPECT_EQ (1, q.keyboardMapMode);
    EXPECT_EQ (3, q.keyboardOctaveShift);
}

TEST_F (SavedState, PadsWithUnloadableFilesOrMissingFoldersKeepTheirFolderEmpty)
{
    juce::File fifo = lib.home().getChildFile ("pipe.wav");
    // Opening a pipe for reading waits until something writes to it, so a loader that simply
    // opened this path could hang. It must see that this is no regular file first.
    ASSERT_EQ (0, ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600));
    lib.home().getChildFile ("notes.txt").replaceWithText ("not audio");

    ORVELAudioProcessor p;
    auto xml = savedXml (p);
    auto* looper = xml->getChildByName ("Looper");
    // Adds a Pad element in the form the processor writes, with one File child for each path. The
    // new elements belong to the tree, so nothing has to be freed here.
    auto addPad = [looper] (int index, const juce::String& folder, const juce::String& sample, juce::StringArray files)
    {
        auto* pad = looper->createNewChildElement ("Pad");
        pad->setAttribute ("index", index);
        pad->setAttribute ("folder", folder);
        pad->setAttribute ("sample", sample);
        pad->setAttribute ("repeatMode", "all");
        for (const auto& f : files)
            pad->createNewChildElement ("File")->setAttribute ("path", f);
    };
    // Four kinds of path that give no sample: a pipe, a device that never ends, a text file and a
    // relative path to nothing. The pad must survive them all with its folder name and repeat
    // mode.
    addPad (0, "UserPad0", "", { fifo.getFullPathName(), "/dev/zero", lib.home().getChildFile ("notes.txt").getFullPathName(), "Nowhere/x.wav" });
    addPad (1, "Gone", "", {});
    addPad (2, "Pads", "padB", {});
    // One past the last pad, 11. The restore has to get past this entry to reach pad 3, whose
    // repeat mode is checked below.
    addPad (12, "Pads", "", {});
    addPad (3, "", "", {});

    ORVELAudioProcessor q;
    restore (q, *xml);
    EXPECT_EQ (juce::String ("UserPad0"), q.looperEngine.getPadFolder (0));
    EXPECT_TRUE (q.looperEngine.getPadSampleNames (0).isEmpty());
    EXPECT_EQ (1, q.looperEngine.getPadRepeatMode (0));
    EXPECT_EQ (juce::String ("Gone"), q.looperEngine.getPadFolder (1));
    EXPECT_TRUE (q.looperEngine.getPadSampleNames (1).isEmpty());
    EXPECT_EQ (juce::String ("Pads"), q.looperEngine.getPadFolder (2));
    // Pad 2 names only its folder and "padB", with no File entries, so the whole folder is loaded
    // and its three samples are there.
    EXPECT_EQ (3, q.library.getNumSamplesInFolder ("Pads"));
    EXPECT_EQ (1, q.looperEngine.getPadRepeatMode (3));

    q.prepareToPlay (48000.0, 256);
    runBlocks (q);
    // "padB" is second in the list, so its name leads to index 1 once blocks have run.
    EXPECT_EQ (1, q.looperEngine.getPadSampleIndex (2));
}

TEST_F (SavedState, SequencerFindsSamplesByPathOrByExtension)
{
    // Only Kick.FLAC in the folder's "samples"; a Windows-written relative path with '\'.
    folder ("Drums/samples").createDirectory();
    // The extension is in capitals and the state will not mention it, so the search has to try
    // extensions without regard to case.
    ASSERT_TRUE (testfiles::writeAudioFile (folder ("Drums/samples/Kick.FLAC"), 48000.0, 1, 4800, testfiles::constant (0.2f)));
    // The name of this file without its extension is "Kick.ogg". It must not be taken for "Kick",
    // although it starts the same way.
    ASSERT_TRUE (TemporaryLibrary::writeTone (folder ("Drums/samples/Kick.ogg.wav")));
    // This file lies directly in its folder, not in "samples", so both places have to be searched.
    ASSERT_TRUE (TemporaryLibrary::writeTone (folder ("Hats/Open Hat.wav")));
    ASSERT_TRUE (TemporaryLibrary::writeTone (folder ("Loose/Clap.wav")));

    ORVELAudioProcessor p;
    auto xml = savedXml (p);
    auto* seq = xml->getChildByName ("Sequencer");
    seq->setAttribute ("data", R"({"length": 4, "tracks": [
        {"sampleName": "Kick", "folder": "Drums"},
        {"sampleName": "Open Hat", "folder": "Hats"},
        {"sampleName": "Clap", "folder": "Claps", "file": "Loose\\Clap.wav"},
        {"sampleName": "Ghost", "folder": "Drums"},
        {"sampleName": "Kick.ogg", "folder": "..", "startTime": 1},
        {"sampleName": "", "folder": "Drums"},
        7 ]})");

    ORVELAudioProcessor q;
    restore (q, *xml);
    ASSERT_NE (nullptr, q.library.lockedFindSample ("Kick"));
    EXPECT_EQ (folder ("Drums/samples/Kick.FLAC"), q.library.lockedFindSample ("Kick")->file);
    EXPECT_EQ (juce::String ("Drums"), q.library.lockedFindSample ("Kick")->folderKey);
    ASSERT_NE (nullptr, q.library.lockedFindSample ("Open Hat"));
    ASSERT_NE (nullptr, q.library.lockedFindSample ("Clap"));
    // The file was found under "Loose", but the sample is filed under the folder its track names.
    EXPECT_EQ (juce::String ("Claps"), q.library.lockedFindSample ("Clap")->folderKey);
    EXPECT_EQ (nullptr, q.library.lockedFindSample ("Ghost"));
    // A file of that name does exist, but the track's folder is "..", which is refused, so nothing
    // is looked up there.
    EXPECT_EQ (nullptr, q.library.lockedFindSample ("Kick.ogg"));
    // Six of the seven entries are objects and become tracks, including the one with an empty name
    // and those whose sample was not found. The bare 7 is dropped.
    EXPECT_EQ (6, q.sequencerEngine.getNumTracks());
    EXPECT_DOUBLE_EQ (4.0, q.sequencerEngine.getLength());
}

TEST_F (SavedState, FolderNamesThatAreNoPlainNameBelowTheLibraryAreSkipped)
{
    // A folder outside the library with a description, reachable by traversal.
    const auto outside = lib.home().getChildFile ("Outside");
    outside.createDirectory();
    ASSERT_TRUE (TemporaryLibrary::writeTone (outside.getChildFile ("secret.wav")));
    // The description makes this a complete sample folder, so only the check of its name can keep
    // it from being loaded.
    outside.getChildFile ("samples_data.json").replaceWithText (R"({"secret.wav": {"pitch_classes": [0]}})");
    // The link "Alias" leads to "Pads" and is used at the end as the counterpart: a plain name
    // that happens to be a link must still work.
    ASSERT_TRUE (folder ("Pads").createSymbolicLink (folder ("Alias"), true));

    // "Pads/samples" and "Pads/" stay inside the library and are refused as well: the rule asks
    // for one plain folder name, not for a path that ends up in the right place.
    const juce::StringArray traversal { "..", ".", "../Outside", outside.getFullPathName(), "Pads/samples",
                                        "..\\Outside", "~", "~/Outside", "Pads/" };

    ORVELAudioProcessor fresh, q;
    const auto empty = savedXml (fresh);
    for (const auto& name : traversal)
    {
        auto xml = std::make_unique<juce::XmlElement> (*empty);
        auto* f = xml->getChildByName ("EmitterFolders")->createNewChildElement ("Folder");
        f->setAttribute ("index", 4);
        f->setAttribute ("name", name);
        auto* pad = xml->getChildByName ("Looper")->createNewChildElement ("Pad");
        pad->setAttribute ("index", 1);
        pad->setAttribute ("folder", name);
        xml->getChildByName ("Keyboard")->setAttribute ("folder", name);
        // The raw pointers need no delete: juce::var counts references and frees the object with
        // its last holder.
        auto* track = new juce::DynamicObject();
        track->setProperty ("sampleName", "secret");
        track->setProperty ("folder", name);
        auto* data = new juce::DynamicObject();
        data->setProperty ("tracks", juce::Array<juce::var> { juce::var (track) });
        xml->getChildByName ("Sequencer")->setAttribute ("data", juce::JSON::toString (juce::var (data), true));

        // Set anew before each restore, so a skipped entry shows as "Before" and a name that was
        // accepted would replace it.
        q.emitterEngine.setRowFolder (4, "Before");
        restore (q, *xml);
        EXPECT_EQ (juce::String ("Before"), q.emitterEngine.getRowFolder (4)) << name;
        // Unlike a plain name whose folder is gone, which a pad keeps, a refused name is not
        // stored at all.
        EXPECT_EQ (juce::String (""), q.looperEngine.getPadFolder (1)) << name;
        EXPECT_EQ (juce::String (""), q.keyboardFolderName.get()) << name;
        // Covers all the loaders at once: had the row, pad, Keyboard or track accepted the name,
        // "secret" could have come into the library through it.
        EXPECT_EQ (nullptr, q.library.lockedFindSample ("secret")) << name;
        EXPECT_EQ (0, q.library.getNumSamplesInFolder (name)) << name;
    }

    // A link to a folder of the library itself is a folder like any.
    auto xml = std::make_unique<juce::XmlElement> (*empty);
    auto* f = xml->getChildByName ("EmitterFolders")->createNewChildElement ("Folder");
    f->setAttribute ("index", 4);
    f->setAttribute ("name", "Alias");
    restore (q, *xml);
    EXPECT_EQ (juce::String ("Alias"), q.emitterEngine.getRowFolder (4));
    // The three samples of "Pads", reached through the link and counted under the link's own name.
    EXPECT_EQ (3, q.library.getNumSamplesInFolder ("Alias"));
}

// The Sequencer's track loads one sample of the Keyboard's folder under the folder's name before
// the Keyboard is restored: the Keyboard still maps the whole folder.
TEST_F (SavedState, KeyboardFolderHoldingASequencerSampleIsMappedWhole)
{
    ORVELAudioProcessor p;
    setPlainValue (p, "keyboard_tuneSamples", 0.0f);
    // The track is part of the state along with the Keyboard folder, which gives the restore two
    // reasons to load "Piano G3".
    p.sequencerEngine.addTrack (makeTrack ("Piano G3", "Keys", 0.0));
    ASSERT_TRUE (p.loadKeyboardFolder ("Keys", lib.root().getFullPathName()));
    const auto saved = savedXml (p);

    ORVELAudioProcessor q;
    setPlainValue (q, "keyboard_tuneSamples", 0.0f);
    restore (q, *saved);
    ASSERT_EQ (1, q.sequencerEngine.getNumTracks());
    ASSERT_NE (nullptr, q.library.lockedFindSample ("Piano G3"));
    const auto map = q.keyboardEngine.getKeyMap();
    ASSERT_NE (nullptr, map);
    // Two zones mean that C3 was loaded too. If a folder counted as loaded once it held one
    // sample, the map would have a single zone.
    EXPECT_EQ (2u, map->zones.size());
    EXPECT_TRUE (map->unmappedNames.empty());
    // "Piano G3" was requested twice but is held once, so the count is 2 and not 3.
    EXPECT_EQ (2, q.library.getNumSamplesInFolder ("Keys"));
}

// Big libraries often live on another disk, linked into the library folder: the folders come back
// whole after a save and restore, as the listing and the loaders found them.
TEST_F (SavedState, LinkedFoldersOnAnotherDiskSurviveARoundTrip)
{
    // Lies beside the library root, not below it, so the samples can be reached from the library
    // only through the link made below.
    const auto disk = lib.home().getChildFile ("OtherDisk/Tones");
    disk.createDirectory();
    for (auto* name : { "Tone C3.wav", "Tone G3.wav" })
        ASSERT_TRUE (TemporaryLibrary::writeTone (disk.getChildFile (name)));
    disk.getChildFile ("samples_data.json").replaceWithText (
        R"({"Tone C3.wav": {"pitch_classes": [0]}, "Tone G3.wav": {"pitch_classes": [7]}})");
    ASSERT_TRUE (disk.createSymbolicLink (folder ("Tones"), true));
    ASSERT_TRUE (lib.root().getChildFile ("Tones").isSymbolicLink());

    ORVELAudioProcessor p;
    // The folder listing follows links too, so a user can pick "Tones" like an ordinary folder.
    ASSERT_TRUE (p.library.listSampleFolders (lib.root()).contains ("Tones"));

    ASSERT_TRUE (p.library.loadFolder (folder ("Tones"), "Tones"));
    p.emitterEngine.setRowFolder (0, "Tones");
    ASSERT_TRUE (p.loadKeyboardFolder ("Tones", lib.root().getFullPathName()));
    const auto saved = savedXml (p);

    ORVELAudioProcessor q;
    restore (q, *saved);
    EXPECT_EQ (juce::String ("Tones"), q.emitterEngine.getRowFolder (0));
    EXPECT_EQ (2, q.library.getNumSamplesInFolder ("Tones"));
    EXPECT_EQ (juce::String ("Tones"), q.keyboardFolderName.get());
    const auto map = q.keyboardEngine.getKeyMap();
    ASSERT_NE (nullptr, map);
    EXPECT_EQ (2u, map->zones.size());
    // The restored processor saves the same text: the folder is still named "Tones" and has not
    // turned into the path behind the link.
    EXPECT_EQ (moduleText (*saved), moduleText (*savedXml (q)));
}

TEST_F (SavedState, ForeignOrBrokenBlocksChangeNothing)
{
    ORVELAudioProcessor p;
    configure (p);
    juce::MemoryBlock good;
    p.getStateInformation (good);
    // Cuts the XML text out of the block, past the 8 header bytes and before the closing zero, so
    // that cases can wrap it again with a header of their own.
    const auto goodText = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);

    // Builds a block by hand. The length field follows the text unless the caller passes another,
    // which is how a header can contradict its content.
    auto wrap = [] (const juce::String& text, std::optional<juce::uint32> lengthField = {})
    {
        juce::MemoryOutputStream out;
        // writeInt puts the lowest byte first, so these four bytes come out as "VC2!".
        out.writeInt (0x21324356);
        out.writeInt ((int) lengthField.value_or ((juce::uint32) text.getNumBytesAsUTF8()));
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    // 100000 elements opened and none closed. A parser that calls itself for each level would run
    // out of stack, so the depth has to be limited before parsing.
    juce::String deep ("<ORVELParams>");
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";

    struct Case { const char* what; juce::MemoryBlock block; };
    // Sizes, magic, length and text are each wrong in turn. 0x80000010 is negative when read as a
    // signed int, so a plain upper limit would let it through. "truncated" halves the block while
    // its header still states the full length. The random bytes use a fixed seed and are the same
    // in every run.
    const std::vector<Case> cases {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "other magic", [&] { auto b = good; static_cast<char*> (b.getData())[0] = 'X'; return b; }() },
        { "zero length", wrap (goodText, 0) },
        { "top bit set", wrap (goodText, 0x80000010u) },
        { "other root", wrap (goodText.replace ("ORVELParams", "OtherParams")) },
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "text cut by the length", wrap (goodText, (juce::uint32) goodText.length() / 3) },
        { "not xml", wrap ("{\"json\": true}") },
        { "deeply nested", wrap (deep) },
        { "document type", wrap ("<!DOCTYPE ORVELParams [<!ENTITY a \"aaaa\">]><ORVELParams><PARAM id=\"masterVolume\" value=\"0.1\"/></ORVELParams>") },
        { "random bytes", [] { juce::MemoryBlock b (4096); juce::Random r (7); r.fillBitsRandomly (b.getData(), b.getSize()); return b; }() },
    };

    ORVELAudioProcessor q;
    for (const auto& c : cases)
    {
        // Loads a good state and then changes three things, so q matches neither a fresh processor
        // nor the good state. A block that was applied in part, or a reset before the failure was
        // noticed, would show.
        restore (q, good);
        setPlainValue (q, "masterVolume", 0.55f);
        q.padCount = 9;
        q.emitterEngine.setRowFolder (20, "Mine");
        const auto before = moduleText (*savedXml (q));

        // The block must be judged as a whole before anything is written, as there is no way back
        // after half a restore.
        restore (q, c.block);
        EXPECT_FLOAT_EQ (0.55f, plainValue (q, "masterVolume")) << c.what;
        EXPECT_EQ (before, moduleText (*savedXml (q))) << c.what;
    }
}

TEST_F (SavedState, ParameterValuesAreCheckedBeforeTheTreeTakesThem)
{
    ORVELAudioProcessor p;
    auto xml = savedXml (p);
    // Writes the raw text into the saved attribute, so values that no parameter could hold can be
    // tried.
    auto setSaved = [&xml] (const juce::String& id, const juce::String& value)
    {
        for (auto* c : xml->getChildWithTagNameIterator ("PARAM"))
            if (c->getStringAttribute ("id") == id)
                c->setAttribute ("value", value);
    };
    // Two outcomes are expected. Text that is no finite number, such as "nan" or "loud", gives the
    // parameter's default; a number outside the range, such as 1e9 or -5, goes to the nearer end
    // of the range.
    setSaved ("masterVolume", "nan");
    setSaved ("globalTranspose", "1e9");
    setSaved ("seq_volume", "loud");
    setSaved ("emitter_3_volume", "-5");
    setSaved ("fade_in", "12");
    xml->createNewChildElement ("PARAM")->setAttribute ("id", "notAParameter");
    // A second element for an id that already has one. It is appended, so it comes after the valid
    // 12.
    auto* duplicate = xml->createNewChildElement ("PARAM");
    duplicate->setAttribute ("id", "fade_in");
    duplicate->setAttribute ("value", "99");

    ORVELAudioProcessor q;
    // Set beforehand to show that an unreadable value leads to the default and does not leave the
    // current value in place.
    setPlainValue (q, "masterVolume", 0.1f);
    restore (q, *xml);

    auto* volume = q.apvts.getParameter ("masterVolume");
    // getDefaultValue is in the host's 0 to 1 range, so it is converted before the comparison with
    // a plain value.
    EXPECT_FLOAT_EQ (volume->convertFrom0to1 (volume->getDefaultValue()), plainValue (q, "masterVolume"));
    EXPECT_FLOAT_EQ (q.apvts.getParameterRange ("globalTranspose").end, plainValue (q, "globalTranspose"));
    auto* seqVolume = q.apvts.getParameter ("seq_volume");
    EXPECT_FLOAT_EQ (seqVolume->convertFrom0to1 (seqVolume->getDefaultValue()), plainValue (q, "seq_volume"));
    EXPECT_FLOAT_EQ (q.apvts.getParameterRange ("emitter_3_volume").start, plainValue (q, "emitter_3_volume"));
    EXPECT_FLOAT_EQ (12.0f, plainValue (q, "fade_in")); // the first child of an id wins

    int children = 0;
    for (auto c : q.apvts.state)
    {
        EXPECT_NE (juce::String ("notAParameter"), c["id"].toString());
        ++children;
    }
    // One child for each parameter: neither the unknown id nor the duplicate has added to the
    // tree.
    EXPECT_EQ (855, children);
}

// A state of an older version names only some parameters: the others keep the values they had,
// and the next save writes every parameter with its value.
TEST_F (SavedState, AStateNamingSomeParametersKeepsTheOthersAndSavesEveryValue)
{
    ORVELAudioProcessor p;
    auto partial = savedXml (p);
    // The elements are collected first and removed in a second loop, because deleting one during
    // the iteration would break the iterator.
    juce::Array<juce::XmlElement*> unnamed;
    for (auto* c : partial->getChildWithTagNameIterator ("PARAM"))
        if (! juce::StringArray { "masterVolume", "seq_volume", "emitter_2_glide" }.contains (c->getStringAttribute ("id")))
            unnamed.add (c);
    for (auto* c : unnamed)
        partial->removeChildElement (c, true);
    for (auto* c : partial->getChildWithTagNameIterator ("PARAM"))
        if (c->getStringAttribute ("id") == "masterVolume")
            c->setAttribute ("value", 0.5);

    ORVELAudioProcessor q;
    // Two parameters the partial state does not name, set to values of their own so that a silent
    // reset would be noticed.
    setPlainValue (q, "emitter_0_glide", 400.0f);
    setPlainValue (q, "fade_in", 35.0f);
    restore (q, *partial);
    EXPECT_FLOAT_EQ (0.5f, plainValue (q, "masterVolume"));
    EXPECT_FLOAT_EQ (400.0f, plainValue (q, "emitter_0_glide"));
    EXPECT_FLOAT_EQ (35.0f, plainValue (q, "fade_in"));

    const auto saved = savedXml (q);
    int parameters = 0;
    for (auto* c : saved->getChildWithTagNameIterator ("PARAM"))
    {
        ++parameters;
        EXPECT_TRUE (c->hasAttribute ("value")) << c->getStringAttribute ("id");
        const auto id = c->getStringAttribute ("id");
        // The saved text must agree with the live parameter, also for those the restored state
        // never mentioned.
        EXPECT_NEAR (plainValue (q, id), c->getDoubleAttribute ("value"), 1e-4) << id;
    }
    EXPECT_EQ (855, parameters);
    EXPECT_DOUBLE_EQ (400.0, savedParameter (*saved, "emitter_0_glide"));
    EXPECT_DOUBLE_EQ (0.5, savedParameter (*saved, "masterVolume"));

    // And the saved state brings the values back into a fresh processor.
    ORVELAudioProcessor r;
    restore (r, *saved);
    EXPECT_FLOAT_EQ (400.0f, plainValue (r, "emitter_0_glide"));
    EXPECT_FLOAT_EQ (35.0f, plainValue (r, "fade_in"));
}

TEST_F (SavedState, StateCallsFromAnotherThreadRunUnderTheMessageManagerLock)
{
    ORVELAudioProcessor p;
    configure (p);

    // Only the host thread touches this block until it is joined, so it needs no lock; the two
    // flags are atomic because the main thread reads them meanwhile.
    juce::MemoryBlock state;
    std::atomic<bool> saved { false }, restored { false };
    ORVELAudioProcessor q;
    std::thread host ([&]
    {
        p.getStateInformation (state);
        saved = true;
        q.setStateInformation (state.getData(), (int) state.getSize());
        restored = true;
    });

    // The message thread keeps serving its loop, which is what lets the host thread in.
    EXPECT_TRUE (testpump::pumpUntil ([&] { return restored.load(); }));
    // The check before this is an EXPECT, so a timeout does not leave the function early:
    // destroying a thread that has not been joined would end the whole test program.
    host.join();
    ASSERT_TRUE (saved);
    // Shows that the restore from the other thread was complete, not merely that the calls
    // returned.
    expectConfigured (q);
}

TEST (SavedStateNames, OnlyWellFormedXmlReachesJucesParser)
{
    // The first text (<O>, "<?", "?>", a quote; split so that it holds no trigraph) sends JUCE 7's
    // XML parser into an endless loop; the rest would be parsed into something other than what
    // was written, or nest too deep for its recursion.
    for (auto* bad : { "<O><?" "?>'", "<O><?x?></O>", "<!DOCTYPE O [<!ENTITY a \"b\">]><O/>", "<O>&a;</O>", "<O a=\"&#0;\"/>",
                       "<O a=\"&#xD800;\"/>", "<O><![CDATA[x]]></O>", "<O>", "<O></P>", "<O/><P/>", "<O a=b/>",
                       "<O a=\"1\"b=\"2\"/>", "<O a=\"<\"/>", "< O/>", "<1/>", "<O/>trailing", "", "text", "<O a=\"1\"",
                       "<O><!-- open </O>", "<?xml version=\"1.0\"" })
        EXPECT_FALSE (SavedStateInput::isWellFormedXml (juce::String (bad), 32)) << bad;

    // Accepted forms include both kinds of quotes, the five named entities, decimal and
    // hexadecimal character references, comments, and white space after the root.
    for (auto* good : { "<O/>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <O/>", "<O a='1' b=\"&quot;&amp;&lt;&gt;&apos;&#233;&#x2665;\"/>",
                        "<!-- c --><O><P x=\"1\"/><!-- d --><Q></Q>text &amp; more</O>\n" })
        EXPECT_TRUE (SavedStateInput::isWellFormedXml (juce::String (good), 32)) << good;

    // Exactly 32 levels, the limit passed as the second argument. They are accepted, and one more
    // element around them makes 33, which is refused.
    juce::String nested;
    for (int i = 0; i < 32; ++i)
        nested << "<a>";
    for (int i = 0; i < 32; ++i)
        nested << "</a>";
    EXPECT_TRUE (SavedStateInput::isWellFormedXml (nested, 32));
    EXPECT_FALSE (SavedStateInput::isWellFormedXml ("<b>" + nested + "</b>", 32));

    // What JUCE writes for a whole state passes.
    ORVELAudioProcessor p;
    juce::MemoryBlock block;
    p.getStateInformation (block);
    // Guards the other side of the check: if it were stricter than what JUCE writes, the processor
    // would refuse its own saved states.
    EXPECT_TRUE (SavedStateInput::isWellFormedXml (juce::String::fromUTF8 ((const char*) block.getData() + 8, (int) block.getSize() - 9), 32));
}
