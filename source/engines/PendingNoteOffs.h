#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

// Note-offs that fall in a later block than their note-on, held until their frame comes.
// Frames count on one running clock of the owner (frames rendered since preparation). Sending
// takes one unit of `room` (the events the owner's MIDI buffer has space for in this block) per
// note-off; what finds no room stays and goes out at the start of a later block.
// Audio thread only; fixed capacity, nothing is allocated.
class PendingNoteOffs
{
public:
    static constexpr int capacity = 1024;

    bool isEmpty() const noexcept { return count == 0; }
    int size() const noexcept { return count; }

    // Holds a note-off due at `frame`. When every slot is taken, the earliest one is sent at
    // `blockOffset` of the current block first, so no note is ever left without its note-off.
    void add (int64_t frame, int channel, int note, juce::MidiBuffer& out, int blockOffset)
    {
        if (count == capacity)
        {
            int earliest = 0;
            for (int i = 1; i < count; ++i)
                if (entries[(size_t) i].frame < entries[(size_t) earliest].frame)
                    earliest = i;
            send (entries[(size_t) earliest], out, blockOffset);
            removeAt (earliest);
        }

        entries[(size_t) count++] = { frame, (uint8_t) channel, (uint8_t) note };
    }

    // Sends every note-off due before blockStart + numFrames at its frame within the block (one
    // overdue from an earlier block at frame 0), as far as room goes.
    void sendDue (int64_t blockStart, int numFrames, juce::MidiBuffer& out, int& room)
    {
        for (int i = count; --i >= 0 && room > 0;)
        {
            const auto& e = entries[(size_t) i];
            if (e.frame < blockStart + numFrames)
            {
                send (e, out, (int) juce::jlimit<int64_t> (0, juce::jmax (0, numFrames - 1), e.frame - blockStart));
                removeAt (i);
                --room;
            }
        }
    }

    // Sends every held note-off at `blockOffset` as far as room goes; the rest fall due at `now`.
    void sendAll (juce::MidiBuffer& out, int blockOffset, int& room, int64_t now)
    {
        for (; count > 0 && room > 0; --room)
            send (entries[(size_t) --count], out, blockOffset);
        for (int i = 0; i < count; ++i)
            entries[(size_t) i].frame = juce::jmin (entries[(size_t) i].frame, now);
    }

    // Sends the held note-off of this channel and note now, if there is one; true when it did.
    bool sendNow (int channel, int note, juce::MidiBuffer& out, int blockOffset)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto& e = entries[(size_t) i];
            if (e.channel == channel && e.note == note)
            {
                send (e, out, blockOffset);
                removeAt (i);
                return true;
            }
        }
        return false;
    }

    // Moves every held note-off to `frame` (a new clock after a change of sample rate).
    void rescheduleAll (int64_t frame) noexcept
    {
        for (int i = 0; i < count; ++i)
            entries[(size_t) i].frame = frame;
    }

private:
    struct Entry
    {
        int64_t frame = 0;
        uint8_t channel = 0, note = 0;
    };

    static void send (const Entry& e, juce::MidiBuffer& out, int blockOffset)
    {
        out.addEvent (juce::MidiMessage::noteOff (e.channel + 1, e.note, (juce::uint8) 0), blockOffset);
    }

    void removeAt (int i) noexcept { entries[(size_t) i] = entries[(size_t) --count]; }

    std::array<Entry, capacity> entries {};
    int count = 0;
};
