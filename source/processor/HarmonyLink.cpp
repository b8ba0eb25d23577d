#include "processor/ORVELAudioProcessor.h"

#include <chrono>
#include <cmath>

namespace
{
CompanionBlockNames& currentNames()
{
    static CompanionBlockNames names;
    return names;
}

// The process-wide shared-state view. Opening is serialised by a flag that callers test without
// waiting: whoever finds it taken simply gets no view this time.
class ProcessSharedState
{
public:
    constexpr ProcessSharedState() = default;

    ~ProcessSharedState()
    {
        view.store (nullptr);
        block.close();
    }

    SharedStateBlock* get()
    {
        if (auto* open = view.load (std::memory_order_acquire))
            return open;
        if (gaveUp.load (std::memory_order_acquire) || opening.exchange (true, std::memory_order_acquire))
            return nullptr;

        auto* result = view.load (std::memory_order_acquire);
        if (result == nullptr && ! gaveUp.load (std::memory_order_relaxed) && dueForAttempt())
            result = attempt();

        opening.store (false, std::memory_order_release);
        return result;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto retryInterval = std::chrono::seconds (1);

    bool dueForAttempt() const
    {
        return ! attempted || Clock::now() - lastAttempt >= retryInterval;
    }

    SharedStateBlock* attempt()
    {
        attempted = true;
        lastAttempt = Clock::now();

        const auto status = openOrCreateSharedStateBlock (block, companionBlockNames().sharedState);
        if (status == SharedMemoryBlock::Status::opened || status == SharedMemoryBlock::Status::created)
        {
            auto* opened = static_cast<SharedStateBlock*> (block.data());
            view.store (opened, std::memory_order_release);
            return opened;
        }

        if (status != SharedMemoryBlock::Status::tooSmall)
            gaveUp.store (true, std::memory_order_release);
        return nullptr;
    }

    SharedMemoryBlock block;
    std::atomic<SharedStateBlock*> view { nullptr };
    std::atomic<bool> gaveUp { false };
    std::atomic<bool> opening { false };
    bool attempted = false;
    Clock::time_point lastAttempt {};
};

// Constant-initialised, so it exists before any other static object could poll.
ProcessSharedState processSharedState;

constexpr int maxSequenceAttempts = 8;

// A message is used only when every value it would contribute is a finite number.
bool hasUsableValues (const ScaleMessagePayload& message)
{
    if (message.pitchCount <= 0 || ! std::isfinite (message.tonic))
        return false;

    const int count = std::min (message.pitchCount, ScaleMessagePayload::maxPitches);
    for (int i = 0; i < count; ++i)
        if (! std::isfinite (message.pitches[i]))
            return false;

    for (int i = 0; i < 12; ++i)
        if ((message.offsetMask & (1u << i)) != 0 && ! std::isfinite (message.offsets[i]))
            return false;

    return true;
}

bool isBoundTo (const ScaleMessagePayload& message, int root, int family)
{
    return message.boundRoot >= 0
        && pitchClassOfRoot (message.boundRoot) == root
        && clampScaleFamily (message.boundFamily) == family;
}

// Copies the payload under the message's sequence lock; the sequence of the good copy, or 0.
uint64_t readMessage (const ScaleMessageBlock& block, ScaleMessagePayload& copy)
{
    for (int attempt = 0; attempt < maxSequenceAttempts; ++attempt)
    {
        const auto before = loadShared (block.sequence, __ATOMIC_ACQUIRE);
        if (before == 0 || (before & 1) != 0)
            continue;

        copyFromShared (&copy, &block.payload, sizeof (copy));
        std::atomic_thread_fence (std::memory_order_acquire);
        if (loadShared (block.sequence) == before)
            return before;
    }
    return 0;
}
} // namespace

const CompanionBlockNames& companionBlockNames()
{
    return currentNames();
}

void setCompanionBlockNames (const CompanionBlockNames& names)
{
    currentNames() = names;
}

SharedMemoryBlock::Status openOrCreateSharedStateBlock (SharedMemoryBlock& block, const std::string& name)
{
    const auto status = block.openOrCreate (name, sizeof (SharedStateBlock));
    if (status == SharedMemoryBlock::Status::created)
        storeShared (static_cast<SharedStateBlock*> (block.data())->reserved56, SharedStateBlock::initialReserved56);
    return status;
}

SharedStateBlock* openSharedStateBlock()
{
    return processSharedState.get();
}

bool ScaleMessageMapping::open()
{
    if (view.load() != nullptr)
        return true;

    if (mapping.openReadOnly (companionBlockNames().scaleMessage, sizeof (ScaleMessageBlock)) != SharedMemoryBlock::Status::opened)
        return false;

    view.store (static_cast<const ScaleMessageBlock*> (mapping.data()), std::memory_order_release);
    return true;
}

void ScaleMessageMapping::close()
{
    view.store (nullptr);
    mapping.close();
}

//==================================================================================================
namespace
{
struct SharedStateChange
{
    bool scale = false; // root or family
    bool any = false;   // the scale or the chord mask
};

// Copies a new shared state into the processor's fields; the chord root and name change no harmony.
SharedStateChange takeSharedState (ORVELAudioProcessor& p, const SharedStateBlock& block)
{
    const auto sequence = loadShared (block.sequence, __ATOMIC_ACQUIRE);
    if (sequence == p.lastSharedSequence)
        return {};

    const int root = pitchClassOfRoot (loadShared (block.scaleRoot));
    const int family = clampScaleFamily (loadShared (block.scaleFamily));
    const int chordRoot = pitchClassOfRoot (loadShared (block.chordRoot));
    const auto mask = (uint16_t) (loadShared (block.chordMask) & chordMaskPitchClasses);

    char name[sizeof (block.chordName)];
    copyFromShared (name, block.chordName, sizeof (name));

    std::atomic_thread_fence (std::memory_order_acquire);
    if (loadShared (block.sequence) == sequence)
        p.lastSharedSequence = sequence; // else the companion wrote meanwhile: read again next block

    const int previousRoot = p.sharedRoot.exchange (root);
    const int previousFamily = p.sharedScaleFamily.exchange (family);
    p.sharedChordRoot.exchange (chordRoot);
    const auto previousMask = p.sharedChordMask.exchange (mask);

    // At most 31 bytes up to the first NUL, the rest zero.
    char stored[sizeof (p.sharedChordName)] {};
    for (size_t i = 0; i + 1 < sizeof (stored) && name[i] != 0; ++i)
        stored[i] = name[i];

    p.chordNameSequence.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    copyToShared (p.sharedChordName, stored, sizeof (stored));
    p.chordNameSequence.fetch_add (1, std::memory_order_release);

    SharedStateChange change;
    change.scale = root != previousRoot || family != previousFamily;
    change.any = change.scale || mask != previousMask;
    return change;
}

// Reads a new complete message; true when it was accepted as the active one. A message that is
// read but refused is consumed all the same.
bool takeScaleMessage (ORVELAudioProcessor& p, const ScaleMessageBlock& block)
{
    const auto sequence = loadShared (block.sequence, __ATOMIC_ACQUIRE);
    if (sequence == p.lastMessageSequence || (sequence & 1) != 0
        || loadShared (block.magic) != ScaleMessageBlock::expectedMagic
        || loadShared (block.version) != ScaleMessageBlock::expectedVersion)
        return false;

    ScaleMessagePayload copy;
    const auto copied = readMessage (block, copy);
    if (copied == 0)
        return false; // torn every time: again next block

    const bool seenBefore = p.lastMessageSequence != 0;
    p.lastMessageSequence = copied;

    const bool accepted = hasUsableValues (copy)
                       && (seenBefore || copy.boundRoot < 0 || isBoundTo (copy, p.sharedRoot.load(), p.sharedScaleFamily.load()));
    if (accepted)
    {
        copy.pitchCount = std::min (copy.pitchCount, ScaleMessagePayload::maxPitches);
        p.scaleMessagePayload = copy;
        p.messageActive = true;
    }
    return accepted;
}
} // namespace

void ORVELAudioProcessor::pollHarmonyLink()
{
    SharedStateChange changed;
    if (auto* block = openSharedStateBlock())
        changed = takeSharedState (*this, *block);

    bool messageAccepted = false;
    if (scaleMessageOpen.load (std::memory_order_acquire))
        if (auto* message = scaleMessageMapping.view.load (std::memory_order_acquire))
            messageAccepted = takeScaleMessage (*this, *message);

    // A new scale without a new message drops a message that belongs to another scale.
    if (changed.scale && ! messageAccepted && messageActive
        && ! isBoundTo (scaleMessagePayload, sharedRoot.load(), sharedScaleFamily.load()))
        messageActive = false;

    if (changed.any || messageAccepted)
    {
        updateHarmony (false);
        ++harmonyChangeCount;
    }
}

void ORVELAudioProcessor::tryOpenScaleMessage()
{
    if (! scaleMessageOpen.load())
    {
        if (! scaleMessageMapping.open())
            return;
        scaleMessageOpen.store (true, std::memory_order_release);
    }
    scaleMessageOpener.stopTimer();
}

juce::String ORVELAudioProcessor::getChordName() const
{
    char name[sizeof (sharedChordName)] {};

    for (int attempt = 0; attempt < maxSequenceAttempts; ++attempt)
    {
        const int before = chordNameSequence.load (std::memory_order_acquire);
        if ((before & 1) != 0)
            continue;

        copyFromShared (name, sharedChordName, sizeof (name));
        std::atomic_thread_fence (std::memory_order_acquire);
        if (chordNameSequence.load (std::memory_order_relaxed) != before)
            continue;

        // A whole copy: text only when it is valid UTF-8.
        name[sizeof (name) - 1] = 0;
        if (! juce::CharPointer_UTF8::isValidString (name, (int) sizeof (name)))
            return {};
        return juce::String::fromUTF8 (name);
    }

    // Every copy was torn: no name rather than a mixture of two.
    return {};
}
