#pragma once

#include "processor/CompanionBlocks.h"
#include "processor/SharedMemoryBlock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// What the link thread last read of the companion's two blocks: whole copies, each taken only when
// the block could be read in full (the message under its sequence lock).
struct CompanionSnapshot
{
    SharedStateBlock state {};
    ScaleMessageBlock message {};
    bool hasState = false;
    bool hasMessage = false;
};

// A processor's link to the companion: one thread of its own opens, reads and closes both blocks
// (creating "KeyloomSharedState" when absent), every few milliseconds while `enabled` is set, and
// publishes what it read under a sequence counter. No other thread touches the blocks, and nothing
// is mapped, so a block that is shrunk, grown or replaced under it costs at most a missed read: the
// last copy stays published.
//
// Threads: start, stop and awaitNextRead on any thread but the audio thread; takeSnapshot on the
// audio thread (one reader); the state queries from any thread.
class CompanionLink
{
public:
    static constexpr int readIntervalMs = 2;
    static constexpr int reopenIntervalMs = 1000;

    explicit CompanionLink (const std::atomic<bool>& enabled);
    ~CompanionLink();

    // Starts the thread unless it runs; stop ends it and closes both blocks.
    void start();
    void stop();

    // Audio thread: copies the published snapshot into `into` when it is newer than `version`,
    // which is updated; false when nothing new was published (or the copy was torn every time).
    // No lock, no allocation, no system call.
    bool takeSnapshot (CompanionSnapshot& into, uint64_t& version) const noexcept;

    // Waits until the thread has finished a read that started after this call. False when the
    // thread does not run or the time ran out. Not for the audio thread.
    bool awaitNextRead (int timeoutMs = 1000);

    bool isSharedStateOpen() const noexcept { return stateOpen.load(); }
    bool isScaleMessageOpen() const noexcept { return messageOpen.load(); }
    // The thread that made the last attempt to open a block (none before the first).
    std::thread::id threadOfLastOpen() const noexcept { return lastOpenThread.load(); }
    std::thread::id threadId() const noexcept { return linkThreadId.load(); }

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void readOnce();
    void openWhenDue (Clock::time_point now);
    bool readSharedState (SharedStateBlock& copy) const;
    bool readScaleMessage (ScaleMessageBlock& copy) const;
    void publish (const CompanionSnapshot& snapshot) noexcept;

    const std::atomic<bool>& enabled;

    // Owned by the link thread only.
    SharedMemoryBlock sharedState, scaleMessage;
    Clock::time_point nextStateAttempt {}, nextMessageAttempt {};
    CompanionSnapshot latest;

    // The published snapshot: written byte-wise under `publishedSequence` (odd while written).
    CompanionSnapshot published;
    std::atomic<uint64_t> publishedSequence { 0 };

    std::atomic<bool> stateOpen { false }, messageOpen { false };
    std::atomic<std::thread::id> lastOpenThread {}, linkThreadId {};

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false, readRequested = false;
    uint64_t readsStarted = 0, readsFinished = 0;
    std::thread thread;

    CompanionLink (const CompanionLink&) = delete;
    CompanionLink& operator= (const CompanionLink&) = delete;
};
