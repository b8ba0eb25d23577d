/*
 * Polls the companion's two shared-memory blocks on a background thread and passes changes on to
 * readers that must not wait. Each pass of run calls readOnce, which opens the blocks when due,
 * copies them into a snapshot and publishes it if it differs from latest. The mutex and condition
 * variable cover starting, stopping and awaitNextRead; the published snapshot is guarded by its
 * own sequence number instead, which takeSnapshot checks.
 */
#include "processor/CompanionLink.h"

#include "processor/HarmonyLink.h"

#include <cstring>

namespace
{
constexpr int maxSequenceAttempts = 8;

// Comparing raw bytes works because the blocks have no padding. A new sequence number alone counts
// as a change.
bool sameSnapshot (const CompanionSnapshot& a, const CompanionSnapshot& b) noexcept
{
    return a.hasState == b.hasState && a.hasMessage == b.hasMessage
        && std::memcmp (&a.state, &b.state, sizeof (a.state)) == 0
        && std::memcmp (&a.message, &b.message, sizeof (a.message)) == 0;
}
} // namespace

CompanionLink::CompanionLink (const std::atomic<bool>& enabledFlag)
    : enabled (enabledFlag)
{
}

CompanionLink::~CompanionLink()
{
    stop();
}

void CompanionLink::start()
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (thread.joinable())
        return;
    stopping = false;
    thread = std::thread ([this] { run(); });
}

// Takes the thread out under the lock but joins it after releasing, because run needs the mutex to
// finish. A second call finds nothing to join. The link thread itself must not call this.
void CompanionLink::stop()
{
    std::thread ending;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        ending.swap (thread);
    }
    wake.notify_all();
    if (ending.joinable())
        ending.join();
}

bool CompanionLink::awaitNextRead (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    if (! thread.joinable())
        return false;

    // A read already under way may have missed what the caller just changed, so the next one is
    // awaited: with 5 started and 4 finished, the target is 6.
    const auto target = readsStarted + 1;
    readRequested = true;
    wake.notify_all();
    return wake.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                          [&] { return readsFinished >= target || stopping; }) && readsFinished >= target;
}

void CompanionLink::run()
{
    linkThreadId = std::this_thread::get_id();

    std::unique_lock<std::mutex> lock (mutex);
    while (! stopping)
    {
        ++readsStarted;
        readRequested = false;
        lock.unlock();
        // The mutex is free during the read, so stop and awaitNextRead can leave their requests
        // meanwhile; the wait below then returns at once.
        readOnce();
        lock.lock();
        ++readsFinished;
        wake.notify_all();
        wake.wait_for (lock, std::chrono::milliseconds (readIntervalMs), [this] { return stopping || readRequested; });
    }
    lock.unlock();

    sharedState.close();
    scaleMessage.close();
    stateOpen = false;
    messageOpen = false;
}

void CompanionLink::readOnce()
{
    // A pass while disabled still counts as finished, so awaitNextRead can succeed without
    // anything having been read.
    if (! enabled.load())
        return;

    openWhenDue (Clock::now());

    // Starts from the last snapshot, so a block that cannot be read now keeps its previous
    // contents.
    auto next = latest;
    SharedStateBlock state;
    if (readSharedState (state))
    {
        next.state = state;
        next.hasState = true;
    }

    ScaleMessageBlock message;
    if (readScaleMessage (message))
    {
        next.message = message;
        next.hasMessage = true;
    }

    if (! sameSnapshot (next, latest))
    {
        latest = next;
        publish (latest);
    }
}

void CompanionLink::openWhenDue (Clock::time_point now)
{
    const auto& names = companionBlockNames();
    const auto interval = std::chrono::milliseconds (reopenIntervalMs);

    // Once a second each block is opened when closed, or checked to be still the named object
    // (a companion that starts again makes a new one).
    if (now >= nextStateAttempt)
    {
        // Set before the attempt, so that a failure also waits a full interval before the next
        // try.
        nextStateAttempt = now + interval;
        if (sharedState.isOpen() && ! sharedState.isStillNamed())
            sharedState.close();
        if (! sharedState.isOpen())
        {
            lastOpenThread = std::this_thread::get_id();
            const auto status = openOrCreateSharedStateBlock (sharedState, names.sharedState);
            if (status != SharedMemoryBlock::Status::opened && status != SharedMemoryBlock::Status::created)
                sharedState.close();
        }
        stateOpen = sharedState.isOpen();
    }

    if (now >= nextMessageAttempt)
    {
        nextMessageAttempt = now + interval;
        if (scaleMessage.isOpen() && ! scaleMessage.isStillNamed())
            scaleMessage.close();
        if (! scaleMessage.isOpen())
        {
            lastOpenThread = std::this_thread::get_id();
            // Opened for reading only and, unlike the state block, not created here.
            scaleMessage.openReadOnly (names.scaleMessage, sizeof (ScaleMessageBlock));
        }
        messageOpen = scaleMessage.isOpen();
    }
}

bool CompanionLink::readSharedState (SharedStateBlock& copy) const
{
    // The sequence read before the fields: whatever the companion writes after it raises the
    // sequence again, so a copy that caught half of a write is followed by a whole one.
    uint64_t sequence = 0;
    if (! sharedState.read (offsetof (SharedStateBlock, sequence), &sequence, sizeof (sequence))
        || ! sharedState.read (0, &copy, sizeof (copy)))
        return false;
    // Keeps the number read first. If the companion goes from 7 to 8 between the two reads, the
    // copy says 7, so the next read sees 8 as a change and publishes again.
    copy.sequence = sequence;
    return true;
}

// Accepts a copy only if the sequence was even and unchanged around it. After eight failed
// attempts it gives up until the next pass, and copy may then hold a mixture. Magic and version
// are passed on unexamined.
bool CompanionLink::readScaleMessage (ScaleMessageBlock& copy) const
{
    constexpr auto sequenceOffset = offsetof (ScaleMessageBlock, sequence);
    for (int attempt = 0; attempt < maxSequenceAttempts; ++attempt)
    {
        uint64_t before = 0, after = 0;
        if (! scaleMessage.read (sequenceOffset, &before, sizeof (before)))
            return false;
        if ((before & 1) != 0)
            continue; // the companion is writing

        if (! scaleMessage.read (0, &copy, sizeof (copy))
            || ! scaleMessage.read (sequenceOffset, &after, sizeof (after)))
            return false;
        if (after == before)
        {
            copy.sequence = before;
            return true;
        }
    }
    return false;
}

// The first increment makes the sequence odd, which turns readers away; the second makes it even
// again. Two writers at once would break this, so calls must not overlap.
void CompanionLink::publish (const CompanionSnapshot& snapshot) noexcept
{
    publishedSequence.fetch_add (1, std::memory_order_relaxed);
    copyToShared (&published, &snapshot, sizeof (snapshot));
    publishedSequence.fetch_add (1, std::memory_order_release);
}

// Neither locks nor waits. version is the number the caller last took: holding 4, it gets the
// snapshot numbered 6 and then false until the next change. After false, into may be partly
// overwritten and must not be used.
bool CompanionLink::takeSnapshot (CompanionSnapshot& into, uint64_t& version) const noexcept
{
    for (int attempt = 0; attempt < maxSequenceAttempts; ++attempt)
    {
        const auto before = publishedSequence.load (std::memory_order_acquire);
        if (before == version)
            return false;
        if ((before & 1) != 0)
            continue;

        copyFromShared (&into, &published, sizeof (into));
        if (publishedSequence.load (std::memory_order_relaxed) == before)
        {
            version = before;
            return true;
        }
    }
    return false;
}
