#pragma once

#include <array>
#include <cstdint>

// Note-ons that found no room in their block's MIDI buffer, oldest first, each with the length
// of its note in frames. The owner sends them at the start of its next block (after the note-offs
// due there) and schedules their note-offs from then on. Audio thread only; fixed capacity.
class DeferredNoteOns
{
public:
    static constexpr int capacity = 4096;

    struct Note
    {
        int64_t frames = 0;
        uint8_t channel = 0, note = 0;
    };

    bool isEmpty() const noexcept { return count == 0; }
    int size() const noexcept { return count; }

    // False when full: the note-on is not sent at all, so no note-off is owed for it.
    bool push (const Note& n) noexcept
    {
        if (count == capacity)
            return false;
        notes[(size_t) ((first + count++) % capacity)] = n;
        return true;
    }

    const Note& front() const noexcept { return notes[(size_t) first]; }

    void pop() noexcept
    {
        first = (first + 1) % capacity;
        --count;
    }

    void clear() noexcept { first = count = 0; }

private:
    std::array<Note, (size_t) capacity> notes {};
    int first = 0, count = 0;
};
