/*
 * Feeds three kinds of bad input to one long-lived processor: random blocks, a real saved block
 * with damaged bytes, and a real state whose XML carries hostile values. SetUp builds a small
 * library, a folder beside it and a named pipe, saves one well-filled state as bytes and as XML,
 * and takes a snapshot of the disk. The tests make their variants from that state and pass them
 * through feed, which times the restore, renders and now and then saves. At the end each test
 * compares the count, the slowest restore and a second snapshot. Since target is not reset between
 * inputs, the effects of accepted states add up.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"

#include <map>
#include <sys/stat.h>

using namespace statetest;

// Random and damaged states fed to setStateInformation: every call returns soon, the processor
// keeps rendering and saving, and nothing on disk changes (reads only, also outside the library).
namespace
{
// What the snapshot remembers of a file or folder. The access time is left out on purpose of the
// comparison: reading is allowed, and only a changed size or modification time counts as a write.
struct Entry
{
    juce::int64 size;
    juce::int64 modified;
    bool operator== (const Entry& other) const { return size == other.size && modified == other.modified; }
};

std::map<juce::String, Entry> snapshot (const juce::File& folder)
{
    std::map<juce::String, Entry> entries;
    // Walks all levels and lists folders too, so a created or deleted file shows as a missing or
    // additional key even when no other entry changed. Hidden files are not looked at.
    for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        entries[e.getFile().getFullPathName()] = { e.getFileSize(), e.getModificationTime().toMilliseconds() };
    return entries;
}

// GoogleTest builds a new fixture for each test, so the library, the processor, the random
// sequence and the counters all start afresh.
class StateFuzz : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lib.addFolder ("Pads", { { "padA.wav", { 0, 4, 7 } }, { "padB.wav", { 7 } } }, true);
        lib.addFolder ("Hits", { { "hit.wav", {} } }, false, "oneshot");
        lib.addFolder ("Keys", { { "Key C3.wav", { 0 } } });

        outside.createDirectory();
        ASSERT_TRUE (TemporaryLibrary::writeTone (outside.getChildFile ("secret.wav")));
        outside.getChildFile ("samples_data.json").replaceWithText (R"({"secret.wav": {"pitch_classes": [2]}})");
        // Opening a named pipe for reading waits until somebody writes to it. Nobody does here, so
        // a restore that opened this .wav like a normal sample would hang.
        ASSERT_EQ (0, ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600));

        // The state every mutation starts from: something in every module.
        ORVELAudioProcessor p;
        setPlainValue (p, "syncToLodestar", 0.0f);
        setPlainValue (p, "keyboard_tuneSamples", 0.0f);
        p.prepareToPlay (48000.0, 256);
        p.library.loadFolder (lib.root().getChildFile ("Pads"), "Pads");
        p.library.loadFolder (lib.root().getChildFile ("Hits"), "Hits");
        // A sample from beside the library makes the saved state hold a full path, which gives the
        // mutations a File element to work on.
        p.library.loadSample (outside.getChildFile ("secret.wav"), {}, "UserPad1", true);
        p.emitterEngine.setRowFolder (0, "Hits");
        p.emitterEngine.setRowNoteSource (0, 0);
        p.looperEngine.setPadFolder (0, "Pads");
        p.looperEngine.setPadFolder (1, "UserPad1");
        SequencerTrack track;
        track.sampleName = "hit";
        track.folder = "Hits";
        p.sequencerEngine.addTrack (track);
        p.loadKeyboardFolder ("Keys", lib.root().getFullPathName());
        runBlocks (p);
        // The state is kept in both forms: the damaged copies change the bytes, the hostile values
        // change the parsed elements. A fatal failure here in SetUp keeps the test body from
        // running.
        p.getStateInformation (base);
        baseXml = juce::AudioProcessor::getXmlFromBinary (base.getData(), (int) base.getSize());
        ASSERT_NE (nullptr, baseXml);

        setPlainValue (target, "syncToLodestar", 0.0f);
        target.prepareToPlay (48000.0, 256);
        // Taken last, after the test's own files are written, so that whatever differs later came
        // from the inputs.
        before = snapshot (lib.home());
    }

    // One state through the processor: it returns soon and the processor still renders and saves.
    void feed (const juce::MemoryBlock& block)
    {
        // Only the restore is timed, not the rendering or saving. slowest keeps the maximum, so
        // one slow input is enough to fail the test at its end.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        restore (target, block);
        slowest = juce::jmax (slowest, juce::Time::getMillisecondCounterHiRes() - start);

        runBlocks (target, 1);
        // Every tenth input is followed by a save: 40 times in 400 inputs, 6 times in 60. An empty
        // wrapper is 9 bytes, 8 of header and a closing zero, so a larger block holds some text.
        if (++fed % 10 == 0)
        {
            juce::MemoryBlock saved;
            target.getStateInformation (saved);
            ASSERT_GT (saved.getSize(), 9u);
        }
    }

    void feed (const juce::XmlElement& xml)
    {
        // JUCE writes the wrapper and escapes the attributes, so what arrives is a well-formed
        // block and the bad part is the content alone.
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        feed (block);
    }

    juce::String nastyValue()
    {
        // Limits of the integer range, the last row and one past it (87, 88), numbers beyond 64
        // bits or not finite, device files, ways out of the library in both slash styles, valid
        // names in the wrong place, and very long texts.
        static const juce::StringArray fixed {
            "", " ", "-1", "0", "1", "12", "87", "88", "-2147483648", "2147483647", "99999999999999999999",
            "1e308", "-1e308", "nan", "inf", "0x10", "..", ".", "/", "/etc/passwd", "/dev/zero", "/dev/random",
            "/proc/self/mem", "../Outside", "..\\Outside", "..\\..\\..\\etc", "../../../../../../etc", "C:\\Windows\\x.wav",
            "~", "~/x", "Outside/secret.wav", "../Outside/secret.wav", "Pads/..", "Pads", "Hits", "Keys", "UserPad1",
            "scale", "chord", "all", "one", "stretch", "chromatic", "auto", "true", "false", "padA", "hit",
            juce::String::repeatedString ("x", 5000), juce::String::repeatedString ("../", 400), "a/b", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xc3\xa8/\xe2\x99\xad")),
        };
        // The three highest picks stand for paths of this fixture, which a static list shared by
        // all tests cannot hold.
        const int pick = random.nextInt (fixed.size() + 3);
        if (pick == fixed.size())     return outside.getFullPathName();
        if (pick == fixed.size() + 1) return fifo.getFullPathName();
        if (pick == fixed.size() + 2) return outside.getChildFile ("secret.wav").getFullPathName();
        return fixed[pick];
    }

    juce::String nastyJson()
    {
        const juce::StringArray fixed {
            "", "{", "[]", "null", "7", "\"text\"", R"({"tracks": 5})", R"({"length": -1e308, "tracks": []})",
            R"({"length": 1e308, "tracks": [{"sampleName": "hit", "folder": "Hits", "startTime": 1e308}]})",
            juce::String::repeatedString ("[", 5000), juce::String::repeatedString ("{\"a\":", 3000),
        };
        // Half of the texts are broken, wrongly shaped or nested thousands deep; the other half
        // are proper JSON with 0 to 5 tracks, so that the code behind the parser is reached as
        // well.
        if (random.nextBool())
            return fixed[random.nextInt (fixed.size())];

        // A track list with nasty members.
        juce::Array<juce::var> tracks;
        for (int i = random.nextInt (6); --i >= 0;)
        {
            auto* t = new juce::DynamicObject();
            for (auto* key : { "sampleName", "folder", "file", "startTime", "duration", "volume", "midiNote", "midiChannel" })
            {
                // Leaves out about a third of the members. Of the rest, half are hostile strings
                // and half are numbers, either any 64-bit integer or a double of up to 0.5e300 in
                // size.
                if (random.nextInt (3) == 0)
                    continue;
                if (random.nextBool())
                    t->setProperty (key, nastyValue());
                else
                    t->setProperty (key, random.nextBool() ? juce::var (random.nextInt64()) : juce::var (1.0e300 * (random.nextDouble() - 0.5)));
            }
            tracks.add (juce::var (t));
        }
        auto* root = new juce::DynamicObject();
        root->setProperty ("length", random.nextDouble() * 1.0e6 - 10.0);
        root->setProperty ("tracks", tracks);
        return juce::JSON::toString (juce::var (root), true);
    }

    // The elements below the root to pick from: the module elements with everything inside them,
    // and the parameters.
    static void collect (juce::XmlElement& e, juce::Array<juce::XmlElement*>& modules, juce::Array<juce::XmlElement*>& parameters)
    {
        for (auto* c : e.getChildIterator())
        {
            (c->hasTagName ("PARAM") ? parameters : modules).add (c);
            // Goes down into PARAM elements and modules alike, so a File inside a Pad inside the
            // Looper lands in the same pool as the Looper itself. The pointers stay owned by the
            // tree.
            collect (*c, modules, parameters);
        }
    }

    TemporaryLibrary lib;
    // Members are initialised in the order they are declared, so lib must stay above the two paths
    // that ask it for its home.
    juce::File outside = lib.home().getChildFile ("Outside");
    juce::File fifo = lib.home().getChildFile ("pipe.wav");
    juce::MemoryBlock base;
    std::unique_ptr<juce::XmlElement> baseXml;
    ORVELAudioProcessor target;
    std::map<juce::String, Entry> before;
    // A fixed seed gives the same inputs on each run, which makes a failure repeatable. Adding or
    // removing one draw changes all inputs after it.
    juce::Random random { 20240611 };
    double slowest = 0.0;
    int fed = 0;
};
} // namespace

TEST_F (StateFuzz, RandomBlocksAreRefusedQuickly)
{
    for (int i = 0; i < 400; ++i)
    {
        juce::MemoryBlock block ((size_t) random.nextInt (2048));
        random.fillBitsRandomly (block.getData(), block.getSize());

        // A third are a soup of XML pieces in a correct wrapper, a third random bytes behind a
        // correct header, and the rest plain random bytes.
        if (const int kind = random.nextInt (3); kind == 0)
        {
            static const char* const pieces[] { "<", ">", "/>", "</", "ORVELParams", "PARAM", "Looper", "Pad", "File",
                                                " id=\"", " value=\"", " index=\"", " folder=\"", " path=\"", "\"", "'",
                                                "masterVolume", "emitter_0_maxParticles", "0.5", "-3", "..", "/", "<!--",
                                                "-->", "<?xml ?>", "&amp;", "&#0;", "&bogus;", " ", "\n", "Keys", "Pads" };
            juce::String soup ("<ORVELParams>");
            for (int n = random.nextInt (200); --n >= 0;)
                soup << pieces[random.nextInt ((int) std::size (pieces))];
            block.reset();
            juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("x"), block); // the header's form
            juce::MemoryOutputStream out;
            // Written with the low byte first, 0x21324356 becomes 56 43 32 21, the characters VC2!
            // that open JUCE's binary XML. The text's length in bytes, the text and a closing zero
            // follow.
            out.writeInt (0x21324356);
            out.writeInt ((int) soup.getNumBytesAsUTF8());
            out << soup;
            out.writeByte (0);
            block = out.getMemoryBlock();
        }
        else if (kind == 1 && block.getSize() > 8)
        {
            auto* bytes = static_cast<juce::uint8*> (block.getData());
            // The length claims all bytes after the header: a block of 100 bytes gets 92. Blocks
            // of 8 bytes or fewer cannot hold a header plus content and stay random.
            const juce::uint32 magic = 0x21324356, length = (juce::uint32) block.getSize() - 8;
            std::memcpy (bytes, &magic, 4);
            std::memcpy (bytes + 4, &length, 4);
            if (random.nextBool())
                bytes[8] = '<';
        }
        feed (block);
    }

    // Shows that the loop ran to its end; a fatal check inside feed would leave feed alone, not
    // this test.
    EXPECT_EQ (400, fed);
    EXPECT_LT (slowest, 5000.0);
    EXPECT_TRUE (before == snapshot (lib.home()));
}

TEST_F (StateFuzz, DamagedCopiesOfARealStateRestoreOrAreRefused)
{
    for (int i = 0; i < 150; ++i)
    {
        juce::MemoryBlock block (base);
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        switch (random.nextInt (4))
        {
            case 0: // flip a few bytes of the text
                // Changes 1 to 8 bytes. The offset runs from 8 to size - 2, so in a block of 1009
                // bytes it is 8 to 1007: the header and the closing zero stay as they were and the
                // damage reaches the text.
                for (int n = 1 + random.nextInt (8); --n >= 0;)
                    bytes[8 + random.nextInt ((int) block.getSize() - 9)] = (juce::uint8) random.nextInt (256);
                break;
            case 1: // cut anywhere
                block.setSize ((size_t) random.nextInt ((int) block.getSize()));
                break;
            case 2: // a stretch of random bytes inside
            {
                juce::MemoryBlock junk ((size_t) 1 + (size_t) random.nextInt (64));
                random.fillBitsRandomly (junk.getData(), junk.getSize());
                // The length in the header is not adjusted, so it now falls short of the text's
                // end by the size of the junk.
                block.insert (junk.getData(), junk.getSize(), (size_t) (8 + random.nextInt ((int) block.getSize() - 9)));
                break;
            }
            default: // a digit of some attribute changed: most of these still parse
            {
                const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9);
                // Starts at a random character and walks on to the next digit. If there is none up
                // to the end, the block goes in undamaged. The digit may also belong to an id,
                // which then names another parameter.
                int at = random.nextInt (text.length());
                while (at < text.length() && ! juce::CharacterFunctions::isDigit (text[at]))
                    ++at;
                // The position counts characters but the block holds UTF-8, where one character
                // can take several bytes; the size of the text before it gives the byte offset.
                if (at < text.length())
                    bytes[8 + text.substring (0, at).getNumBytesAsUTF8()] = (juce::uint8) ('0' + random.nextInt (10));
                break;
            }
        }
        feed (block);
    }

    EXPECT_EQ (150, fed);
    EXPECT_LT (slowest, 5000.0);
    EXPECT_TRUE (before == snapshot (lib.home()));
}

TEST_F (StateFuzz, NastyValuesInEveryAttributeRestoreWithoutHarm)
{
    static const char* const attributes[] { "index", "name", "folder", "sample", "repeatMode", "path", "padCount",
                                            "noteSource", "allowDuplicate", "mapMode", "octaveShift",
                                            "expandedEmitter", "autoPopulateCursor", "value", "id" };
    static const char* const tags[] { "Folder", "Emitter", "Pad", "File", "PARAM" };
    static const char* const parents[] { "EmitterFolders", "EmitterSettings", "Looper", "Sequencer", "Keyboard", "UIState" };

    for (int i = 0; i < 60; ++i)
    {
        auto xml = std::make_unique<juce::XmlElement> (*baseXml);
        juce::Array<juce::XmlElement*> modules, parameters;
        collect (*xml, modules, parameters);

        for (int n = 1 + random.nextInt (12); --n >= 0;)
        {
            // Three of four picks come from the modules, which are few beside 855 parameters and
            // would be hit rarely in a common pool. Once the modules are all removed, the
            // parameters are the fallback.
            auto& pool = random.nextInt (4) == 0 || modules.isEmpty() ? parameters : modules;
            auto* e = pool[random.nextInt (pool.size())];
            switch (random.nextInt (5))
            {
                case 0:
                case 1:
                    e->setAttribute (attributes[random.nextInt ((int) std::size (attributes))], nastyValue());
                    break;
                case 2: // a new entry with nasty attributes in some module
                    // An earlier round may have removed this module; then the lookup gives null
                    // and the round does nothing.
                    if (auto* parent = xml->getChildByName (parents[random.nextInt ((int) std::size (parents))]))
                    {
                        auto* added = parent->createNewChildElement (tags[random.nextInt ((int) std::size (tags))]);
                        for (int k = random.nextInt (5); --k >= 0;)
                            added->setAttribute (attributes[random.nextInt ((int) std::size (attributes))], nastyValue());
                    }
                    break;
                case 3:
                    if (auto* sequencer = xml->getChildByName ("Sequencer"))
                        sequencer->setAttribute ("data", nastyJson());
                    break;
                default: // a module twice, or none
                    if (auto* module = xml->getChildByName (parents[random.nextInt ((int) std::size (parents))]))
                    {
                        if (random.nextBool())
                            xml->addChildElement (new juce::XmlElement (*module));
                        else
                            xml->removeChildElement (module, true);
                        // Removing a module deletes its elements, so the pools would keep dangling
                        // pointers. Collecting again also brings in the copies and the entries
                        // added in earlier rounds.
                        modules.clearQuick();
                        parameters.clearQuick();
                        collect (*xml, modules, parameters);
                    }
                    break;
            }
        }
        feed (*xml);
    }

    EXPECT_EQ (60, fed);
    EXPECT_LT (slowest, 5000.0);
    EXPECT_TRUE (before == snapshot (lib.home()));

    // Whatever came before, a good state still restores completely.
    restore (target, base);
    EXPECT_EQ (juce::String ("Hits"), target.emitterEngine.getRowFolder (0));
    EXPECT_EQ (juce::String ("Pads"), target.looperEngine.getPadFolder (0));
    EXPECT_EQ (1, target.sequencerEngine.getNumTracks());
    EXPECT_EQ (juce::String ("Keys"), target.keyboardFolderName.get());
}
