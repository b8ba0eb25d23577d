#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The one way other threads hand work to an engine's audio thread: a fixed-capacity, lock-free
// queue that many threads may fill and that the audio thread empties at the start of its next
// block. Commands are small plain structs (trivially copyable: ids, numbers, pointers to objects
// that outlive the queue; never strings or containers, which would free memory on the audio
// thread). Nothing is allocated after construction.
//
// Threads:
// - post: any thread, the audio thread included, at the same time as each other. Never waits;
//   returns false (and drops the command) when the queue is full.
// - applyAll: the audio thread only (one consumer). Hands every command that is complete to
//   `apply`, oldest first, and returns how many. A command whose producer is still writing it stops
//   the walk; it and everything behind it wait for the next call.
// - isEmpty: any thread, a snapshot.
//
// Example:
//     struct PadCommand { enum Type : int32_t { start, stop } type; int32_t pad; float value; };
//     EngineCommandQueue<PadCommand, 128> padCommands;
//     // message thread (a pad card's button):
//     padCommands.post ({ PadCommand::start, 3, 0.0f });
//     // audio thread, first thing in processBlock:
//     padCommands.applyAll ([this] (const PadCommand& c) { if (c.type == PadCommand::start) startPadNow (c.pad); });
template <typename Command, int capacity>
class EngineCommandQueue
{
    static_assert (std::is_trivially_copyable_v<Command>, "commands must be plain data");
    static_assert (capacity >= 2 && (capacity & (capacity - 1)) == 0, "capacity must be a power of two");

public:
    EngineCommandQueue() noexcept
    {
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    bool post (const Command& command) noexcept
    {
        auto pos = tail.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.sequence.load (std::memory_order_acquire);
            const auto diff = (intptr_t) seq - (intptr_t) pos;

            if (diff == 0)
            {
                if (tail.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    cell.command = command;
                    cell.sequence.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false; // full
            }
            else
            {
                pos = tail.load (std::memory_order_relaxed);
            }
        }
    }

    template <typename Apply>
    int applyAll (Apply&& apply) noexcept
    {
        int applied = 0;
        auto pos = head.load (std::memory_order_relaxed);

        while (applied < capacity)
        {
            auto& cell = cells[pos & mask];

            if (cell.sequence.load (std::memory_order_acquire) != pos + 1)
                break; // empty, or the next command is still being written

            const Command command = cell.command;
            cell.sequence.store (pos + capacity, std::memory_order_release);
            head.store (++pos, std::memory_order_relaxed);
            ++applied;
            apply (command);
        }

        return applied;
    }

    bool isEmpty() const noexcept
    {
        const auto pos = head.load (std::memory_order_relaxed);
        return cells[pos & mask].sequence.load (std::memory_order_acquire) != pos + 1;
    }

    static constexpr int getCapacity() noexcept { return capacity; }

private:
    static constexpr size_t mask = (size_t) capacity - 1;

    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        Command command {};
    };

    std::array<Cell, (size_t) capacity> cells;
    alignas (64) std::atomic<size_t> tail { 0 };
    alignas (64) std::atomic<size_t> head { 0 };
};
