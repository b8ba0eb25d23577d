/*
 * Exercises the link between a processor and a companion that publishes harmony in two
 * shared-memory blocks, one for the shared root, family and chord, one for scale messages. The
 * first tests cover opening and creating blocks; the rest run a processor against writers playing
 * the companion. A writer fills a block, the link's own thread reads it, and rendering takes the
 * result up into cachedScale and cachedChord and raises harmonyChangeCount. Tests therefore
 * publish, wait for a fresh read, then render; the render helper does the last two steps.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <set>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CompanionWriter.h"
#include "RenderingThread.h"
#include "Waiting.h"
#include "processor/ORVELAudioProcessor.h"

using namespace companiontest;

namespace
{
constexpr uid_t otherUser = 65534;

// Compares position by position, so a scale must also start on the right note: the same pitch
// classes in another order fail. The size check keeps the loop inside both lists, and its failure
// ends this helper, not the calling test.
void expectPitches (const HarmonyPitches& actual, const HarmonyPitches& expected, const std::string& what = {})
{
    ASSERT_EQ (actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-9) << what << ", element " << i;
}

// The object's size and mode, -1 when it does not exist.
struct stat statOf (const std::string& name)
{
    // No existing object has a size of -1, so callers can tell an absent block from one of 0
    // bytes.
    struct stat info {};
    info.st_size = -1;
    const int fd = ::shm_open (name.c_str(), O_RDONLY, 0);
    if (fd >= 0)
    {
        ::fstat (fd, &info);
        ::close (fd);
    }
    return info;
}

// Copies the bytes out, because a cast pointer would depend on the offset's alignment and on the
// type stored there.
uint64_t wordAt (const unsigned char* bytes, size_t offset)
{
    uint64_t word = 0;
    std::memcpy (&word, bytes + offset, sizeof (word));
    return word;
}

//==================================================================================================
// A prepared processor beside the companion's blocks; each test starts and ends with the
// shared-state block zeroed.
class HarmonyLinkTest : public ::testing::Test
{
protected:
    static constexpr int blockSize = 64;

    void SetUp() override
    {
        // A shared-memory object lives on until it is unlinked, so values of an earlier test or
        // run could still be in it.
        state = std::make_unique<SharedStateWriter>();
        ASSERT_TRUE (state->isOpen());
        state->reset();
    }

    void TearDown() override
    {
        // state may be null: a test that drops its writer and then stops at a failed assertion has
        // not made the new one.
        if (state != nullptr && state->isOpen())
            state->reset();
    }

    static std::unique_ptr<ORVELAudioProcessor> makePrepared()
    {
        // After one awaited read the link has already looked for the blocks, so a test can check
        // at once whether they are open. EXPECT is used because the ASSERT macros return without a
        // value and do not compile in a function that has a result.
        auto processor = std::make_unique<ORVELAudioProcessor>();
        processor->prepareToPlay (48000.0, blockSize);
        EXPECT_TRUE (processor->companionLink.awaitNextRead (testwait::limitMs));
        return processor;
    }

    // Lets the link thread read the blocks once more, then renders.
    static void render (ORVELAudioProcessor& processor, int blocks = 1)
    {
        // The wait must come before rendering: processBlock takes what the link has read, and a
        // value published just before this call might not have arrived yet.
        EXPECT_TRUE (processor.companionLink.awaitNextRead (testwait::limitMs));
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
            processor.processBlock (buffer, midi);
    }

    std::unique_ptr<SharedStateWriter> state;
};

// Scales are listed from their root, so G major starts at 7 and goes from 11 on to 0. The chords
// take the 1st, 3rd, 5th and 7th entries: 7, 11, 2 and 6 for G.
const HarmonyPitches cMajor { 0, 2, 4, 5, 7, 9, 11 };
const HarmonyPitches cMajorChord { 0, 4, 7, 11 };
const HarmonyPitches gMajor { 7, 9, 11, 0, 2, 4, 6 };
const HarmonyPitches gMajorChord { 7, 11, 2, 6 };
} // namespace

//==================================================================================================
TEST (SharedMemoryLayer, CreatesAnAbsentSharedStateBlockAndLeavesAnExistingOneAsItIs)
{
    const auto name = uniqueBlockName ("State");
    {
        SharedMemoryBlock block;
        ASSERT_EQ (openOrCreateSharedStateBlock (block, name), SharedMemoryBlock::Status::created);
        ASSERT_TRUE (block.isOpen());

        auto raw = RawSharedObject::openExisting (name);
        ASSERT_TRUE (raw.isOpen());
        ASSERT_EQ (raw.size(), sizeof (SharedStateBlock));
        // Of the 80 bytes, 56 to 63 are skipped because they hold the one nonzero value, checked
        // below as a whole word.
        for (size_t i = 0; i < 80; ++i)
        {
            if (i >= 56 && i < 64)
                continue;
            EXPECT_EQ (raw.bytes()[i], 0) << "byte " << i;
        }
        EXPECT_EQ (wordAt (raw.bytes(), 56), 12000u);

        EXPECT_EQ (statOf (name).st_mode & 0777, 0600u);

        // Reads through the descriptor see what another process writes.
        reinterpret_cast<SharedStateBlock*> (raw.bytes())->scaleRoot = 9;
        int32_t root = 0;
        ASSERT_TRUE (block.read (offsetof (SharedStateBlock, scaleRoot), &root, sizeof (root)));
        EXPECT_EQ (root, 9);

        // Marks the block so that the second open can be judged: 5 must survive, whereas a fresh
        // initialisation would put 12000 back. The object outlasts this scope because it is
        // unlinked only at the end of the test.
        reinterpret_cast<SharedStateBlock*> (raw.bytes())->reserved56 = 5;
    }

    SharedMemoryBlock again;
    ASSERT_EQ (openOrCreateSharedStateBlock (again, name), SharedMemoryBlock::Status::opened);
    SharedStateBlock copy {};
    ASSERT_TRUE (again.read (0, &copy, sizeof (copy)));
    EXPECT_EQ (copy.reserved56, 5u);
    EXPECT_EQ (copy.scaleRoot, 9);

    RawSharedObject::unlink (name);
}

TEST (SharedMemoryLayer, ABlockStillBeingCreatedIsNotMappedUntilItIsWhole)
{
    // A creator names the object first and sizes it afterwards, so a reader can meet it at a size
    // below 80; 79 is the largest that is still too small.
    for (size_t size : { size_t (0), size_t (40), size_t (79) })
    {
        const auto name = uniqueBlockName ("Partial");
        auto raw = RawSharedObject::create (name, size);
        ASSERT_TRUE (raw.isOpen());

        SharedMemoryBlock block;
        EXPECT_EQ (openOrCreateSharedStateBlock (block, name), SharedMemoryBlock::Status::tooSmall) << size;
        EXPECT_FALSE (block.isOpen());

        EXPECT_EQ (statOf (name).st_size, (off_t) size) << "an existing block is never resized";

        ASSERT_TRUE (raw.resize (sizeof (SharedStateBlock)));
        EXPECT_EQ (openOrCreateSharedStateBlock (block, name), SharedMemoryBlock::Status::opened) << size;
        // Starts at 1 so that a read that changes nothing cannot pass. The grown object is filled
        // with zeros, and 0 instead of 12000 shows that opening does not initialise.
        uint64_t reserved = 1;
        ASSERT_TRUE (block.read (offsetof (SharedStateBlock, reserved56), &reserved, sizeof (reserved)));
        EXPECT_EQ (reserved, 0u) << "not initialised by us";

        RawSharedObject::unlink (name);
    }
}

TEST (SharedMemoryLayer, ReadOnlyOpenNeverCreatesAndNeedsTheWholeBlock)
{
    const auto name = uniqueBlockName ("Message");
    SharedMemoryBlock block;
    EXPECT_EQ (block.openReadOnly (name, sizeof (ScaleMessageBlock)), SharedMemoryBlock::Status::absent);
    // A failed read-only open must leave no object under the name, or later openers would meet an
    // empty block that nobody is going to size.
    EXPECT_FALSE (RawSharedObject::openExisting (name).isOpen());

    struct Case { size_t size; SharedMemoryBlock::Status status; };
    // 783 and 784 lie on either side of the required size. The size is a minimum, so 8192 bytes
    // are accepted too.
    for (const auto& c : { Case { 0, SharedMemoryBlock::Status::tooSmall }, Case { 100, SharedMemoryBlock::Status::tooSmall },
                           Case { 783, SharedMemoryBlock::Status::tooSmall }, Case { 784, SharedMemoryBlock::Status::opened },
                           Case { 8192, SharedMemoryBlock::Status::opened } })
    {
        auto raw = RawSharedObject::create (name, c.size);
        EXPECT_EQ (block.openReadOnly (name, sizeof (ScaleMessageBlock)), c.status) << c.size;
        EXPECT_EQ (block.isOpen(), c.status == SharedMemoryBlock::Status::opened);
        if (block.isOpen() && raw.size() >= 8)
        {
            raw.bytes()[3] = 0x4b;
            unsigned char byte = 0;
            ASSERT_TRUE (block.read (3, &byte, 1));
            EXPECT_EQ (byte, 0x4b);
        }
    }
    block.close();
    RawSharedObject::unlink (name);
}

TEST (SharedMemoryLayer, ExistingObjectRule)
{
    struct Case { mode_t type; uid_t owner; off_t size; SharedMemoryBlock::Status status; };
    const uid_t me = ::geteuid();
    // Type and owner are judged before size: a foreign object of 0 bytes is refused, not tooSmall,
    // which describes a block that may yet grow.
    const Case cases[] {
        { S_IFREG, me, 80, SharedMemoryBlock::Status::opened },
        { S_IFREG, me, 4096, SharedMemoryBlock::Status::opened },
        { S_IFREG, me, 79, SharedMemoryBlock::Status::tooSmall },
        { S_IFREG, me, 0, SharedMemoryBlock::Status::tooSmall },
        { S_IFREG, me + 1, 80, SharedMemoryBlock::Status::refused },
        { S_IFREG, me + 1, 0, SharedMemoryBlock::Status::refused },
        { S_IFDIR, me, 80, SharedMemoryBlock::Status::refused },
        { S_IFLNK, me, 80, SharedMemoryBlock::Status::refused },
    };

    for (const auto& c : cases)
    {
        struct stat info {};
        info.st_mode = c.type | 0600;
        info.st_uid = c.owner;
        info.st_size = c.size;
        EXPECT_EQ (SharedMemoryBlock::checkExisting (info, 80, me), c.status) << c.size;
    }
}

TEST (SharedMemoryLayer, BlocksOfAnotherUserAreRefused)
{
    // Giving an object away takes root rights. Root can also open it whatever its mode, so the
    // refusals below come from the ownership check and not from a failed shm_open.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a block to another user";

    const auto name = uniqueBlockName ("Foreign");
    auto raw = RawSharedObject::create (name, sizeof (ScaleMessageBlock));
    ASSERT_TRUE (raw.changeOwner (otherUser));

    SharedMemoryBlock block;
    EXPECT_EQ (block.openReadOnly (name, sizeof (ScaleMessageBlock)), SharedMemoryBlock::Status::refused);
    EXPECT_EQ (openOrCreateSharedStateBlock (block, name), SharedMemoryBlock::Status::refused);
    EXPECT_FALSE (block.isOpen());
    RawSharedObject::unlink (name);
}

//==================================================================================================
TEST_F (HarmonyLinkTest, TheLinkCreatesTheSharedBlockWith12000AtOffset56OnItsOwnThread)
{
    // Removes the name while the fixture's writer still holds the old object, so the link finds
    // nothing and has to create the block itself.
    RawSharedObject::unlink (testBlockNames().sharedState);
    auto processor = makePrepared();
    render (*processor);

    auto raw = RawSharedObject::openExisting (testBlockNames().sharedState);
    ASSERT_TRUE (raw.isOpen());
    EXPECT_EQ (raw.size(), sizeof (SharedStateBlock));
    EXPECT_EQ (wordAt (raw.bytes(), 56), 12000u);
    EXPECT_EQ (wordAt (raw.bytes(), 64), 0u);
    EXPECT_EQ (wordAt (raw.bytes(), 72), 0u);
    EXPECT_TRUE (processor->companionLink.isSharedStateOpen());
    // The link records which thread opened the block last; it must be its own and not the thread
    // that called processBlock.
    EXPECT_EQ (processor->companionLink.threadOfLastOpen(), processor->companionLink.threadId());
    EXPECT_NE (processor->companionLink.threadId(), std::this_thread::get_id());

    // The writer from SetUp still refers to the unlinked object. A new one attaches to the block
    // now under the name, so that TearDown zeroes that one.
    state = std::make_unique<SharedStateWriter>();
    ASSERT_TRUE (state->isOpen());
}

TEST_F (HarmonyLinkTest, ABlockMetBeforeItsCreatorSizedItIsOpenedAtTheNextAttempt)
{
    // The companion's block named but not yet sized when the link first looks.
    state.reset();
    // state.reset() above destroys the writer, unlike state->reset(), which zeroes the block. The
    // name now belongs to an object of 0 bytes, which the link finds but cannot open.
    auto unsized = RawSharedObject::create (testBlockNames().sharedState, 0);
    auto processor = makePrepared();
    EXPECT_FALSE (processor->companionLink.isSharedStateOpen());

    ASSERT_TRUE (unsized.resize (sizeof (SharedStateBlock)));
    state = std::make_unique<SharedStateWriter>();
    ASSERT_TRUE (awaitLinkOnSharedState (processor->companionLink));
    state->publish (7, 1, 7, 0, "G");
    render (*processor);
    EXPECT_EQ (processor->sharedRoot.load(), 7);
}

TEST_F (HarmonyLinkTest, WithoutTheCompanionTheHarmonyIsCMajor)
{
    auto processor = makePrepared();
    render (*processor, 3);
    expectPitches (processor->cachedScale, cMajor);
    expectPitches (processor->cachedChord, cMajorChord);
    EXPECT_EQ (processor->harmonyChangeCount.load(), 0);
}

TEST_F (HarmonyLinkTest, ChangesAreSeenOnlyWithANewSequence)
{
    auto processor = makePrepared();

    state->publish (7, 1, 7, 0, "G");
    render (*processor);
    EXPECT_EQ (processor->sharedRoot.load(), 7);
    EXPECT_EQ (processor->sharedScaleFamily.load(), 1);
    expectPitches (processor->cachedScale, gMajor, "scale");
    expectPitches (processor->cachedChord, gMajorChord, "chord");
    EXPECT_EQ (processor->harmonyChangeCount.load(), 1);

    render (*processor, 3);
    EXPECT_EQ (processor->harmonyChangeCount.load(), 1) << "no new sequence, no update";

    // 0x091 has bits 0, 4 and 7 set, the C major triad. The reader goes by the sequence, so the
    // new mask must stay out of both the atomics and the chord until bumpSequence.
    state->writeFields (7, 1, 0, 0x091, "C");
    render (*processor);
    EXPECT_EQ (processor->sharedChordMask.load(), 0);
    expectPitches (processor->cachedChord, gMajorChord, "mask written without a new sequence");
    EXPECT_EQ (processor->harmonyChangeCount.load(), 1);

    state->bumpSequence();
    render (*processor);
    EXPECT_EQ (processor->sharedChordMask.load(), 0x091);
    expectPitches (processor->cachedChord, { 0, 4, 7 }, "chord after the new sequence");
    expectPitches (processor->cachedScale, gMajor, "scale unchanged");
    EXPECT_EQ (processor->harmonyChangeCount.load(), 2);
    EXPECT_EQ (processor->getChordPitchClasses(), (std::vector<int> { 0, 4, 7 }));
    EXPECT_EQ (processor->getScalePitchClasses(), (std::vector<int> { 7, 9, 11, 0, 2, 4, 6 }));
}

TEST_F (HarmonyLinkTest, ChordNameOrChordRootAloneChangesNoHarmony)
{
    auto processor = makePrepared();
    state->publish (2, 1, 2, 0x244, "Dmaj");
    render (*processor);
    EXPECT_EQ (processor->harmonyChangeCount.load(), 1);
    EXPECT_EQ (processor->getChordName(), "Dmaj");

    // Root, family and mask are unchanged, so the pitches are too: 0x244 has bits 2, 6 and 9 set
    // and gives that chord whatever the chord root is. Name and chord root still get through.
    state->publish (2, 1, 9, 0x244, "A/D");
    render (*processor);
    EXPECT_EQ (processor->getChordName(), "A/D");
    EXPECT_EQ (processor->sharedChordRoot.load(), 9);
    EXPECT_EQ (processor->harmonyChangeCount.load(), 1);
    expectPitches (processor->cachedChord, { 2, 6, 9 });
}

TEST_F (HarmonyLinkTest, ChordNamesAreCutTo31BytesAndDecodedOnlyWhenValid)
{
    auto processor = makePrepared();
    const std::string forty (40, 'x');
    const std::string flat = "E\xe2\x99\xad" "maj7";                 // E, U+266D, maj7

    struct Case { std::string written; juce::String expected; };
    // At most 31 bytes are kept, followed by a terminator. Thirty a's leave room for one byte of
    // the three-byte flat sign; the text is then invalid UTF-8 and the whole name becomes empty,
    // not shortened. The literal with bad is split because b, a and d would otherwise be read as
    // digits of the hex escape.
    const Case cases[] {
        { "Cmaj7", "Cmaj7" },
        { forty, juce::String (forty.substr (0, 31)) },
        { flat, juce::String::fromUTF8 (flat.c_str()) },
        { "\xff\xfe" "bad", {} },
        { std::string (30, 'a') + "\xe2\x99\xad", {} },             // a character cut by the 31-byte limit
        { {}, {} },
    };

    for (const auto& c : cases)
    {
        state->publish (0, 1, 0, 0, c.written);
        render (*processor);
        EXPECT_EQ (processor->getChordName(), c.expected) << c.written;
        EXPECT_EQ (processor->sharedChordName[31], 0);
    }
}

TEST_F (HarmonyLinkTest, TheFirstMessageMustBelongToTheSharedScale)
{
    ScaleMessageWriter message;
    auto processor = makePrepared();
    ASSERT_TRUE (processor->companionLink.isScaleMessageOpen());

    // After the pitches come the tonic and then the root and family the message is bound to. This
    // one names root 2 while the shared root is 0, so it is refused; its sequence is still
    // recorded, which makes the next message a later one.
    message.publish (makeScaleMessage ({ 2, 4, 6, 7, 9, 11, 1 }, 2, 2, 1));
    render (*processor);
    EXPECT_FALSE (processor->messageActive);
    EXPECT_EQ (processor->harmonyChangeCount.load(), 0);
    expectPitches (processor->cachedScale, cMajor);
    EXPECT_EQ (processor->lastMessageSequence, message.block().sequence) << "consumed though refused";

    // Any later message is taken, whatever it is bound to.
    message.publish (makeScaleMessage ({ 0, 1.5, 3, 4.5, 6, 7.5, 9 }, 0, 5, 3));
    render (*processor);
    EXPECT_TRUE (processor->messageActive);
    EXPECT_EQ (processor->harmonyChangeCount.load(), 1);
    expectPitches (processor->cachedScale, { 0, 1.5, 3, 4.5, 6, 7.5, 9 });
    // The chord takes every second pitch of the message's scale: entries 0, 2, 4 and 6 are 0, 3, 6
    // and 9.
    expectPitches (processor->cachedChord, { 0, 3, 6, 9 });
}

TEST_F (HarmonyLinkTest, AMessageBoundToTheSharedScaleIsTakenAndGoesWithIt)
{
    ScaleMessageWriter message;
    auto processor = makePrepared();

    // State and message reach the processor in one poll. The binding to 7 and 1 matches only if
    // the shared state is taken up before the message is judged; against the old root 0 this first
    // message would be refused.
    state->publish (7, 1, 7, 0, "G");
    auto bound = makeScaleMessage ({ 7, 8.75, 11, 0, 2, 3.5, 5 }, 7, 7, 1);
    message.publish (bound);
    render (*processor);
    ASSERT_TRUE (processor->messageActive) << "bound to the root and family of the same poll";
    expectPitches (processor->cachedScale, { 7, 8.75, 11, 0, 2, 3.5, 5 });
    EXPECT_EQ (processor->harmonyChangeCount.load(), 1);

    state->publish (7, 1, 2, 0x884, "D");
    render (*processor);
    EXPECT_TRUE (processor->messageActive) << "a chord change keeps the message";

    // A new family under the same root is already a scale change and ends the message. Its
    // sequence is used up, so going back to family 1 below does not revive it.
    state->publish (7, 3, 2, 0x884, "D");
    render (*processor);
    EXPECT_FALSE (processor->messageActive);
    expectPitches (processor->cachedScale, { 7, 9, 10, 0, 2, 3, 6 }, "the family's scale again");

    state->publish (7, 1, 2, 0x884, "D");
    render (*processor);
    EXPECT_FALSE (processor->messageActive) << "only a new message brings it back";
    expectPitches (processor->cachedScale, gMajor);
}

TEST_F (HarmonyLinkTest, AnUnboundMessageIsTakenAtOnceAndDroppedByTheNextScaleChange)
{
    ScaleMessageWriter message;
    auto processor = makePrepared();

    // Without a root and family the message is bound to nothing, so it passes even as the first
    // message.
    message.publish (makeScaleMessage ({ 0, 3, 5, 7, 10 }, 0));
    render (*processor);
    ASSERT_TRUE (processor->messageActive);
    expectPitches (processor->cachedScale, { 0, 3, 5, 7, 10 });
    // Five pitches have entries 0, 2 and 4 but no entry 6, so the chord has three notes: 0, 5 and
    // 10.
    expectPitches (processor->cachedChord, { 0, 5, 10 });

    // A new message in the same poll as the scale change keeps the message active.
    state->publish (4, 1, 4, 0, "E");
    message.publish (makeScaleMessage ({ 4, 7, 9, 11, 2 }, 4));
    render (*processor);
    EXPECT_TRUE (processor->messageActive);
    expectPitches (processor->cachedScale, { 4, 7, 9, 11, 2 });

    state->publish (5, 1, 5, 0, "F");
    render (*processor);
    EXPECT_FALSE (processor->messageActive);
    expectPitches (processor->cachedScale, { 5, 7, 9, 10, 0, 2, 4 });
}

TEST_F (HarmonyLinkTest, AnEmptyMessageIsConsumedOnceAndIgnored)
{
    ScaleMessageWriter message;
    auto processor = makePrepared();

    // The message brings no scale, yet its sequence must be stored. Otherwise the pitches written
    // below under the same sequence would be picked up by a later block.
    message.publish (makeScaleMessage ({}, 0));
    render (*processor);
    EXPECT_FALSE (processor->messageActive);
    EXPECT_EQ (processor->harmonyChangeCount.load(), 0);
    EXPECT_EQ (processor->lastMessageSequence, message.block().sequence);

    // Pitches written under the same sequence are not looked at.
    message.block().payload.pitchCount = 3;
    message.block().payload.pitches[1] = 4;
    render (*processor, 2);
    EXPECT_FALSE (processor->messageActive);

    message.publish (makeScaleMessage ({ 0, 4, 8 }, 0, 11, 6));
    render (*processor);
    EXPECT_TRUE (processor->messageActive) << "a message was seen before, so any binding is taken";
    expectPitches (processor->cachedScale, { 0, 4, 8 });
}

TEST_F (HarmonyLinkTest, AMessageStillBeingWrittenIsSkippedWithoutBlocking)
{
    ScaleMessageWriter message;
    auto processor = makePrepared();

    // Opens a write that ends only when the sequence is stepped again further down, so the payload
    // counts as unfinished in between.
    message.beginWrite();
    const auto payload = makeScaleMessage ({ 1, 6 }, 1);
    std::memcpy (&message.block().payload, &payload, sizeof (payload));

    // Blocks rendered on an audio thread while the write goes on: a reader that waited for the
    // write to end would not finish them before it does.
    std::atomic<bool> rendered { false };
    std::thread audio ([&]
    {
        render (*processor, 200);
        rendered = true;
    });
    // The result is kept and asserted after join, because destroying a joinable std::thread
    // terminates the program. The write is also ended before join, so that a reader that did wait
    // could finish and the test would fail instead of hanging.
    const bool renderedDuringTheWrite = testwait::waitUntil ([&] { return rendered.load(); });
    message.block().sequence += 1;
    audio.join();
    ASSERT_TRUE (renderedDuringTheWrite);
    EXPECT_FALSE (processor->messageActive);
    // A skipped message is not consumed, which is why the next render can take it without a second
    // publish.
    EXPECT_EQ (processor->lastMessageSequence, 0u);

    render (*processor);
    EXPECT_TRUE (processor->messageActive);
    expectPitches (processor->cachedScale, { 1, 6 });
}

TEST_F (HarmonyLinkTest, WrongMagicOrVersionIsIgnoredUntilMended)
{
    struct Case { uint32_t magic, version; };
    for (const auto& c : { Case { 0x4D534C4B, 1 }, Case { 0, 1 }, Case { ScaleMessageBlock::expectedMagic, 2 },
                           Case { ScaleMessageBlock::expectedMagic, 0 } })
    {
        ScaleMessageWriter message;
        auto processor = makePrepared();

        message.publish (makeScaleMessage ({ 0, 6 }, 0));
        message.block().magic = c.magic;
        message.block().version = c.version;
        render (*processor, 2);
        EXPECT_FALSE (processor->messageActive) << std::hex << c.magic << " v" << c.version;
        EXPECT_EQ (processor->lastMessageSequence, 0u) << "not consumed";

        // Since the message was not consumed, mending the header alone makes it acceptable under
        // the sequence it already had.
        message.block().magic = ScaleMessageBlock::expectedMagic;
        message.block().version = ScaleMessageBlock::expectedVersion;
        render (*processor);
        EXPECT_TRUE (processor->messageActive);
    }
}

TEST_F (HarmonyLinkTest, TwoProcessorsBothSeeOneChange)
{
    auto first = makePrepared();
    auto second = makePrepared();

    state->publish (9, 3, 9, 0, "Am");
    render (*first);
    render (*second);
    // Reading does not use a change up: each processor remembers for itself which sequence it saw
    // last, so the first one's poll takes nothing from the second.
    for (auto* processor : { first.get(), second.get() })
    {
        EXPECT_EQ (processor->sharedRoot.load(), 9);
        EXPECT_EQ (processor->harmonyChangeCount.load(), 1);
        expectPitches (processor->cachedScale, { 9, 11, 0, 2, 4, 5, 8 });
    }
}

TEST_F (HarmonyLinkTest, GarbageSharedValuesAreBroughtIntoRange)
{
    auto processor = makePrepared();

    struct Case { int root, family, chordRoot; uint16_t mask; int expectedRoot, expectedFamily, expectedChordRoot;
                  uint16_t expectedMask; HarmonyPitches scale, chord; };
    // Roots wrap into 0 to 11, negative ones too: 1000 % 12 = 4, -1 gives 11, and INT_MIN leaves
    // -8 and so gives 4. The family is clamped to 0 to 6. The mask keeps its low 12 bits, so
    // 0xf091 becomes 0x091, and 0xf000 becomes 0, which selects the degree chord.
    const Case cases[] {
        { 1000, 99, -5, 0xf000, 4, 6, 7, 0, { 4, 6, 8, 10, 0, 2 }, { 4, 8, 0 } },
        { -1, -7, 23, 0xf091, 11, 0, 11, 0x091, { 11, 1, 3, 5, 6, 8, 9 }, { 0, 4, 7 } },
        { std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 0,
          4, 6, 7, 0, { 4, 6, 8, 10, 0, 2 }, { 4, 8, 0 } },
    };

    for (const auto& c : cases)
    {
        state->publish (c.root, c.family, c.chordRoot, c.mask, std::string (32, '\x80'));
        render (*processor);
        EXPECT_EQ (processor->sharedRoot.load(), c.expectedRoot) << c.root;
        EXPECT_EQ (processor->sharedScaleFamily.load(), c.expectedFamily) << c.family;
        EXPECT_EQ (processor->sharedChordRoot.load(), c.expectedChordRoot) << c.chordRoot;
        EXPECT_EQ (processor->sharedChordMask.load(), c.expectedMask) << c.mask;
        EXPECT_EQ (processor->getChordName(), juce::String()) << "bytes that are no UTF-8";
        expectPitches (processor->cachedScale, c.scale, "scale");
        // The scale of family 6 has six notes, so its degree chord takes entries 0, 2 and 4, here
        // 4, 8 and 0, and has no seventh.
        expectPitches (processor->cachedChord, c.chord, "chord");
    }
}

TEST_F (HarmonyLinkTest, MessagesWithValuesThatAreNoNumbersLeaveTheHarmonyAsItWas)
{
    ScaleMessageWriter message;
    auto processor = makePrepared();
    // The mask gives a chord of 0, 4, 7 that differs from the default with its added 11, so a
    // refused message can be seen to leave this harmony in place.
    state->publish (0, 1, 0, 0x091, "C");
    render (*processor);
    ASSERT_EQ (processor->harmonyChangeCount.load(), 1);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case { const char* what; std::function<void (ScaleMessagePayload&)> spoil; bool accepted; };
    // Values are judged only where they are used. With bit 4 set in offsetMask, a NaN in
    // offsets[4] refuses the message while one in offsets[5] does not; pitch 20 lies beyond the
    // four that are counted.
    const Case cases[] {
        { "NaN pitch", [&] (auto& m) { m.pitches[2] = nan; }, false },
        { "infinite pitch", [&] (auto& m) { m.pitches[0] = -inf; }, false },
        { "NaN tonic", [&] (auto& m) { m.tonic = nan; }, false },
        { "infinite tonic", [&] (auto& m) { m.tonic = inf; }, false },
        { "NaN offset in use", [&] (auto& m) { m.offsetMask = 1u << 4; m.offsets[4] = nan; }, false },
        { "NaN pitch beyond the count", [&] (auto& m) { m.pitches[20] = nan; }, true },
        { "NaN offset not in use", [&] (auto& m) { m.offsetMask = 1u << 4; m.offsets[5] = nan; }, true },
        { "NaN beyond 32 pitches", [&] (auto& m) { m.pitchCount = 5000; for (int i = 3; i < 32; ++i) m.pitches[i] = 1.0;
                                                  m.reserved280[0] = 0xff; }, true },
    };

    for (const auto& c : cases)
    {
        // Puts the shared harmony back before each case, since an accepted message would otherwise
        // still be active. The count is read after the update because the update may raise it.
        processor->messageActive = false;
        processor->updateHarmony (true);
        const int count = processor->harmonyChangeCount.load();

        auto payload = makeScaleMessage ({ 0, 2.5, 5, 7.5 }, 0);
        c.spoil (payload);
        message.publish (payload);
        render (*processor);

        EXPECT_EQ (processor->messageActive, c.accepted) << c.what;
        EXPECT_EQ (processor->harmonyChangeCount.load(), count + (c.accepted ? 1 : 0)) << c.what;
        if (! c.accepted)
        {
            expectPitches (processor->cachedScale, cMajor, c.what);
            expectPitches (processor->cachedChord, { 0, 4, 7 }, c.what);
        }
        // Run for accepted messages as well: an unused NaN or a count of 5000 must not reach the
        // lists, and scale pitches must lie from 0 up to, but not including, 12.
        for (double p : processor->cachedScale)
            EXPECT_TRUE (std::isfinite (p) && p >= 0.0 && p < 12.0) << c.what;
        for (double p : processor->cachedChord)
            EXPECT_TRUE (std::isfinite (p)) << c.what;
    }
}

TEST_F (HarmonyLinkTest, TheMessageBlockIsOpenedOnlyWhenWholeAndRetriedUntilThen)
{
    // An object of 100 bytes is present but too short for the 784 of a whole block, so the link
    // must leave it closed and look again later.
    ScaleMessageWriter message (100);
    auto processor = makePrepared();
    EXPECT_FALSE (processor->companionLink.isScaleMessageOpen());
    render (*processor, 2);
    EXPECT_FALSE (processor->messageActive);

    ASSERT_TRUE (message.raw().resize (sizeof (ScaleMessageBlock)));
    message.publish (makeScaleMessage ({ 0, 5, 10 }, 0));
    // The link retries a closed block once a second.
    ASSERT_TRUE (testwait::waitUntil ([&] { return processor->companionLink.isScaleMessageOpen(); }));

    render (*processor);
    EXPECT_TRUE (processor->messageActive);
    expectPitches (processor->cachedScale, { 0, 5, 10 });
}

TEST_F (HarmonyLinkTest, ALateCompanionIsFoundByTheLink)
{
    auto processor = makePrepared();
    EXPECT_FALSE (processor->companionLink.isScaleMessageOpen());

    ScaleMessageWriter message;
    message.publish (makeScaleMessage ({ 0, 6 }, 0));
    // The writer was made after the link's first look, so only a later attempt can find the block.
    ASSERT_TRUE (testwait::waitUntil ([&] { return processor->companionLink.isScaleMessageOpen(); }));
    render (*processor);
    EXPECT_TRUE (processor->messageActive);
}

TEST_F (HarmonyLinkTest, AMessageBlockOfAnotherUserIsNeverOpened)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a block to another user";

    ScaleMessageWriter message;
    ASSERT_TRUE (message.raw().changeOwner (otherUser));
    message.publish (makeScaleMessage ({ 0, 6 }, 0));

    auto processor = makePrepared();
    render (*processor);
    EXPECT_FALSE (processor->companionLink.isScaleMessageOpen());
    EXPECT_FALSE (processor->messageActive);
}

TEST_F (HarmonyLinkTest, TheRenderedBlockFollowsTheCompanion)
{
    ScaleMessageWriter message;
    auto processor = makePrepared();
    render (*processor);

    // 14 and 16 are brought into the octave as 2 and 4, and the list is then ordered upwards from
    // the tonic 7: 7, 9, 11.5, 2, 3.86, 4, 5.
    auto microtonal = makeScaleMessage ({ 14, 16, 3.86, 5, 7, 9, 11.5 }, 7, 7, 1);
    // Bit 4 switches on the offset of pitch class 4, so that note of mask 0x091 becomes 4 - 0.14 =
    // 3.86, while 0 and 7 stay whole.
    microtonal.offsetMask = 1u << 4;
    microtonal.offsets[4] = -0.14;
    state->publish (7, 1, 0, 0x091, "C");
    message.publish (microtonal);

    render (*processor);
    EXPECT_EQ (processor->harmonyChangeCount.load(), 1);
    expectPitches (processor->cachedScale, { 7, 9, 11.5, 2, 3.86, 4, 5 }, "message scale from its tonic");
    expectPitches (processor->cachedChord, { 0, 3.86, 7 }, "chord with the message's offset");
    EXPECT_EQ (processor->getChordName(), "C");

    // The plain companion scale again: the family scale and the degree chord.
    state->publish (2, 1, 2, 0, "D");
    render (*processor);
    EXPECT_FALSE (processor->messageActive);
    expectPitches (processor->cachedScale, { 2, 4, 6, 7, 9, 11, 1 });
    expectPitches (processor->cachedChord, { 2, 6, 9, 1 });
    EXPECT_EQ (processor->harmonyChangeCount.load(), 2);
}

TEST_F (HarmonyLinkTest, SyncOffFollowsNothing)
{
    auto processor = makePrepared();
    // With sync off the poll takes nothing up, so the published sequence is still new to the
    // processor later. That is why G major appears once sync is on, without a second publish.
    processor->syncEnabled = false;
    state->publish (7, 1, 7, 0, "G");
    render (*processor, 2);
    EXPECT_EQ (processor->harmonyChangeCount.load(), 0);
    expectPitches (processor->cachedScale, cMajor);

    processor->syncEnabled = true;
    render (*processor);
    expectPitches (processor->cachedScale, gMajor);
}

//==================================================================================================
// The companion writing on its own thread while blocks run.

TEST_F (HarmonyLinkTest, MessagesCopiedWhileTheCompanionWritesAreNeverTorn)
{
    ScaleMessageWriter message;
    auto processor = makePrepared();
    // Gets the rule for the first message out of the way, so that the messages of the loop are
    // taken whatever their binding.
    message.publish (makeScaleMessage ({ 0 }, 0));
    render (*processor);

    std::atomic<bool> stop { false };
    std::thread companion ([&]
    {
        for (int k = 1; ! stop.load(); ++k)
        {
            ScaleMessagePayload payload;
            payload.pitchCount = ScaleMessagePayload::maxPitches;
            // All pitches equal the tonic, so a copy mixing two messages shows as a pitch unlike
            // it. The values run from 0 to 11.75 in steps of 0.25, which a double holds exactly,
            // so != is a fair comparison.
            payload.tonic = (k % 48) * 0.25;
            for (auto& p : payload.pitches)
                p = payload.tonic;
            message.publish (payload);

            // A companion pauses between messages; some copies still fall inside a write.
            std::this_thread::sleep_for (std::chrono::microseconds (20 + (k % 8) * 40));
        }
    });

    int accepted = 0, torn = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const auto before = processor->harmonyChangeCount.load();
        render (*processor);
        // Without a counted change the payload holds nothing new to check. The later test that
        // accepted is above 0 makes sure that not all rounds ended here.
        if (processor->harmonyChangeCount.load() == before)
            continue;

        ++accepted;
        const auto& payload = processor->scaleMessagePayload;
        for (double p : payload.pitches)
            torn += p != payload.tonic ? 1 : 0;
    }
    stop = true;
    companion.join();
    EXPECT_GT (accepted, 0);
    EXPECT_EQ (torn, 0) << "pitches of one message mixed with another's";
}

TEST_F (HarmonyLinkTest, TheLastSharedChangeIsNeverLost)
{
    auto processor = makePrepared();

    // The companion's last write may land between reading the fields and reading the sequence again.
    int lost = 0, value = 0;
    for (int round = 0; round < 1000; ++round)
    {
        std::atomic<bool> done { false };
        // One to 16 writes a round let the last one fall at different points of the reader's
        // cycle. value is a plain int because the test thread reads it only after join.
        const int writes = 1 + round % 16;
        std::thread companion ([&]
        {
            for (int k = 0; k < writes; ++k)
            {
                ++value;
                state->publish (value, value % 7, value, (uint16_t) (value & 0x0fff), "x");
            }
            done = true;
        });

        while (! done.load())
            processor->pollHarmonyLink();
        companion.join();
        // The companion has finished, so one more read and one more poll must bring its last
        // write. If old fields were ever stored with the newer sequence, they would pass for
        // current and no later poll would correct them.
        processor->companionLink.awaitNextRead (testwait::limitMs);
        processor->pollHarmonyLink();

        if (processor->sharedRoot.load() != value % 12 || processor->sharedScaleFamily.load() != value % 7
            || processor->sharedChordMask.load() != (value & 0x0fff))
            ++lost;
    }
    EXPECT_EQ (lost, 0);

    // Builds the scale anew from the last values, to show that cachedScale has followed and not
    // just the atomics. The 1000 rounds make 8468 writes, so the last root is 8468 % 12 = 8 and
    // the last family 8468 % 7 = 5.
    HarmonySource source { value, value % 7, (uint16_t) (value & 0x0fff), nullptr };
    auto expected = makeHarmonyList();
    buildScalePitches (source, expected);
    expectPitches (processor->cachedScale, expected);
}

TEST_F (HarmonyLinkTest, ChordNamesReadOnAnotherThreadAreNeverMixed)
{
    auto processor = makePrepared();
    // The names differ in length and letters, so a mixture of two is not in the set. The empty
    // name is, because the other thread may read before the first one arrives.
    const std::set<juce::String> names { "", juce::String (std::string (31, 'A')), "Bb", juce::String (std::string (16, 'C')) };

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::atomic<bool> mixed { false };
    std::thread badge ([&]
    {
        while (! stop.load())
        {
            if (names.count (processor->getChordName()) == 0)
                mixed = true;
            ++reads;
        }
    });

    int k = 0;
    for (int i = 0; i < 3000; ++i)
    {
        // The set is sorted with the empty name first; indices 1 to 3 go through the other three
        // and skip it.
        const auto& name = *std::next (names.begin(), (k++ % 3) + 1);
        state->publish (0, 1, 0, 0, name.toStdString());
        render (*processor);
    }
    stop = true;
    badge.join();

    EXPECT_FALSE (mixed.load());
    EXPECT_GT (reads.load(), 0);
}

//==================================================================================================
// Blocks that change under a running processor: only the link thread touches them, through its
// descriptors, so nothing can fault and the last harmony read holds until the blocks are whole again.

TEST_F (HarmonyLinkTest, BlocksShrunkGrownOrReplacedWhileBlocksRenderCostNothing)
{
    ScaleMessageWriter message;
    auto processor = makePrepared();
    ASSERT_TRUE (processor->companionLink.isScaleMessageOpen());

    state->publish (7, 1, 7, 0, "G");
    message.publish (makeScaleMessage ({ 7, 8.5, 11, 0, 2, 4, 6 }, 7, 7, 1));
    render (*processor);
    ASSERT_TRUE (processor->messageActive);
    const int changes = processor->harmonyChangeCount.load();

    // From here on another thread renders, so the checks that follow use the atomics;
    // messageActive and cachedScale are looked at again only after audio.stop().
    RenderingThread audio (*processor, 64);
    auto stateObject = RawSharedObject::openExisting (testBlockNames().sharedState);
    ASSERT_TRUE (stateObject.isOpen());

    for (size_t size : { size_t (0), size_t (40) })
    {
        ASSERT_TRUE (stateObject.resize (size));
        ASSERT_TRUE (message.raw().resize (size));
        // Each round lets the link try the shrunken objects and then has blocks rendered after
        // that attempt, so the held harmony is not just one that had no time to change.
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE (processor->companionLink.awaitNextRead (testwait::limitMs));
            ASSERT_TRUE (audio.awaitBlocks (2));
        }
        EXPECT_EQ (processor->harmonyChangeCount.load(), changes) << "the harmony holds at " << size << " bytes";
        EXPECT_EQ (processor->sharedRoot.load(), 7);
    }

    // Whole again (zero-filled): the companion writes, its counter at a value not seen before, and
    // is followed.
    ASSERT_TRUE (stateObject.resize (sizeof (SharedStateBlock)));
    ASSERT_TRUE (message.raw().resize (sizeof (ScaleMessageBlock)));
    // The regrown block is zeroed, its counter too. Counting from 0 could land on the sequence
    // last seen, and the change would pass for an old one; 10 avoids that, as 20 does for the
    // replaced object below.
    storeShared (state->block().sequence, (uint64_t) 10);
    state->publish (2, 1, 2, 0, "D");
    EXPECT_TRUE (testwait::waitUntil ([&] { return processor->sharedRoot.load() == 2; }));

    // A companion that starts again replaces the object under the same name.
    RawSharedObject::unlink (testBlockNames().sharedState);
    state = std::make_unique<SharedStateWriter>();
    ASSERT_TRUE (state->isOpen());
    storeShared (state->block().sequence, (uint64_t) 20);
    state->publish (4, 1, 4, 0, "E");
    // The old object can still be read after the unlink, so reaching root 4 shows that the link
    // noticed the replacement and opened the name again.
    EXPECT_TRUE (testwait::waitUntil ([&] { return processor->sharedRoot.load() == 4; }));

    audio.stop();
    EXPECT_FALSE (processor->messageActive) << "the message belonged to G";
    expectPitches (processor->cachedScale, { 4, 6, 8, 9, 11, 1, 3 });
}

TEST_F (HarmonyLinkTest, SyncTurnedOnAfterPreparingOpensTheBlocksOnTheLinkThread)
{
    RawSharedObject::unlink (testBlockNames().sharedState);
    auto processor = std::make_unique<ORVELAudioProcessor>();
    // Sync must be off before prepareToPlay, which is why makePrepared is not used here.
    auto* sync = processor->apvts.getParameter ("syncToLodestar");
    sync->setValueNotifyingHost (0.0f);
    processor->prepareToPlay (48000.0, blockSize);

    RenderingThread audio (*processor, 64);
    ASSERT_TRUE (audio.awaitBlocks (20));
    ASSERT_TRUE (processor->companionLink.awaitNextRead (testwait::limitMs));
    // The link thread keeps running with sync off, as the awaited read shows, but creates nothing.
    // A default thread id means that no open has happened yet.
    EXPECT_EQ (statOf (testBlockNames().sharedState).st_size, -1) << "nothing opened while sync is off";
    EXPECT_EQ (processor->companionLink.threadOfLastOpen(), std::thread::id());

    sync->setValueNotifyingHost (1.0f);
    // No writer has been made since the unlink, so a block appearing at full size is the
    // processor's doing; the ids below show that its link thread opened it and not the rendering
    // one.
    ASSERT_TRUE (testwait::waitUntil ([&] { return statOf (testBlockNames().sharedState).st_size == (off_t) sizeof (SharedStateBlock); }));
    EXPECT_EQ (processor->companionLink.threadOfLastOpen(), processor->companionLink.threadId());
    EXPECT_NE (processor->companionLink.threadOfLastOpen(), audio.threadId());

    state = std::make_unique<SharedStateWriter>();
    ASSERT_TRUE (state->isOpen());
    state->publish (9, 3, 9, 0, "Am");
    EXPECT_TRUE (testwait::waitUntil ([&] { return processor->sharedRoot.load() == 9; }));
    audio.stop();
}
