#include "processor/ORVELAudioProcessor.h"

#include <cmath>

namespace
{
CompanionBlockNames& currentNames()
{
    static CompanionBlockNames names;
    return names;
}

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
    {
        const auto reserved = SharedStateBlock::initialReserved56;
        if (! block.write (offsetof (SharedStateBlock, reserved56), &reserved, sizeof (reserved)))
        {
            block.close();
            return SharedMemoryBlock::Status::failed;
        }
    }
    return status;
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
    if (block.sequence == p.lastSharedSequence)
        return {};
    p.lastSharedSequence = block.sequence;

    const int previousRoot = p.sharedRoot.exchange (pitchClassOfRoot (block.scaleRoot));
    const int previousFamily = p.sharedScaleFamily.exchange (clampScaleFamily (block.scaleFamily));
    p.sharedChordRoot.exchange (pitchClassOfRoot (block.chordRoot));
    const auto previousMask = p.sharedChordMask.exchange ((uint16_t) (block.chordMask & chordMaskPitchClasses));

    // At most 31 bytes up to the first NUL, the rest zero.
    char stored[sizeof (p.sharedChordName)] {};
    for (size_t i = 0; i + 1 < sizeof (stored) && block.chordName[i] != 0; ++i)
        stored[i] = block.chordName[i];

    p.chordNameSequence.fetch_add (1, std::memory_order_relaxed);
    copyToShared (p.sharedChordName, stored, sizeof (stored));
    p.chordNameSequence.fetch_add (1, std::memory_order_release);

    SharedStateChange change;
    change.scale = p.sharedRoot.load() != previousRoot || p.sharedScaleFamily.load() != previousFamily;
    change.any = change.scale || p.sharedChordMask.load() != previousMask;
    return change;
}

// Takes a new complete message; true when it was accepted as the active one. A message that is
// read but refused is consumed all the same; one with a wrong magic or version is not.
bool takeScaleMessage (ORVELAudioProcessor& p, const ScaleMessageBlock& block)
{
    const auto sequence = block.sequence;
    if (sequence == 0 || sequence == p.lastMessageSequence || (sequence & 1) != 0
        || block.magic != ScaleMessageBlock::expectedMagic || block.version != ScaleMessageBlock::expectedVersion)
        return false;

    const bool seenBefore = p.lastMessageSequence != 0;
    p.lastMessageSequence = sequence;

    const auto& message = block.payload;
    const bool accepted = hasUsableValues (message)
                       && (seenBefore || message.boundRoot < 0 || isBoundTo (message, p.sharedRoot.load(), p.sharedScaleFamily.load()));
    if (accepted)
    {
        p.scaleMessagePayload = message;
        p.scaleMessagePayload.pitchCount = std::min (message.pitchCount, ScaleMessagePayload::maxPitches);
        p.messageActive = true;
    }
    return accepted;
}
} // namespace

void ORVELAudioProcessor::pollHarmonyLink()
{
    if (! companionLink.takeSnapshot (companionCopy, companionCopyVersion))
        return; // nothing new from the link thread

    SharedStateChange changed;
    if (companionCopy.hasState)
        changed = takeSharedState (*this, companionCopy.state);

    const bool messageAccepted = companionCopy.hasMessage && takeScaleMessage (*this, companionCopy.message);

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

juce::String ORVELAudioProcessor::getChordName() const
{
    char name[sizeof (sharedChordName)] {};

    for (int attempt = 0; attempt < maxSequenceAttempts; ++attempt)
    {
        const int before = chordNameSequence.load (std::memory_order_acquire);
        if ((before & 1) != 0)
            continue;

        copyFromShared (name, sharedChordName, sizeof (name));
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
