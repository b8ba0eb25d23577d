/*
 * Runs a looped timeline on the audio thread: the play position is counted in frames, and a track
 * whose start is crossed begins a voice in the pool and, when MIDI is on, a note whose note-off is
 * queued. Start, stop, seek and note source changes travel as commands and take effect at the top
 * of the next processBlock, before anything is triggered. The track list is shared under a spin
 * lock which the audio thread only tries, so edits must hold it briefly. Scale and chord are
 * published separately for other threads, and a change counter tells them when the transpositions
 * shown on the tracks need working out again.
 */
#include "engines/SequencerEngine.h"

#include "library/HarmonyFitting.h"
#include "library/SampleLibrary.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
// Copies a harmony list into storage reserved beforehand: no allocation for up to 32 pitches.
void assignList (HarmonyPitches& target, const HarmonyPitches& source) noexcept
{
    // A longer list loses its tail, so the assign stays within the storage the constructor
    // reserved.
    const auto n = std::min (source.size(), (size_t) PublishedHarmony::capacity);
    target.assign (source.begin(), source.begin() + (std::ptrdiff_t) n);
}

// Saved values: a number of the wrong type or one that is not finite gives the default.
double readNumber (const juce::var& v, double fallback)
{
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return fallback;
    // A NaN or an infinity would pass the type test above, so the value is checked once more after
    // the conversion.
    const double d = (double) v;
    return std::isfinite (d) ? d : fallback;
}

// Rounds to the nearest integer and clamps before the cast, because casting a double outside the
// int range is undefined. 60.6 gives 61, and 1e12 gives the largest int.
int readInt (const juce::var& v, int fallback)
{
    const double d = readNumber (v, fallback);
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), std::round (d));
}

bool readBool (const juce::var& v, bool fallback)
{
    if (v.isBool())
        return (bool) v;
    // Numbers count as true unless they are 0. Other types reach the fallback by way of its 1.0 or
    // 0.0 form.
    return readNumber (v, fallback ? 1.0 : 0.0) != 0.0;
}

juce::String readString (const juce::var& v)
{
    return v.isString() ? v.toString() : juce::String();
}

// A missing property reads as a void var, so each field falls back on its own. A start time
// outside the loop is kept as saved; triggerTracks passes over it.
SequencerTrack trackFromVar (const juce::var& v)
{
    SequencerTrack t;
    t.sampleName = readString (v["sampleName"]);
    t.folder = readString (v["folder"]);
    t.file = readString (v["file"]);
    t.startTime = readNumber (v["startTime"], 0.0);
    t.duration = readNumber (v["duration"], 0.0);
    t.transposition = readNumber (v["transposition"], 0.0);
    // Clamped while still a double, so that a huge saved number cannot overflow the float.
    t.volume = (float) juce::jlimit (0.0, 16.0, readNumber (v["volume"], 1.0));
    t.muted = readBool (v["muted"], false);
    t.solo = readBool (v["solo"], false);
    t.midiNote = readInt (v["midiNote"], 60);
    t.midiChannel = readInt (v["midiChannel"], 1);
    return t;
}
} // namespace

SequencerEngine::SequencerEngine (SampleLibrary& lib) : library (lib)
{
    // Storage is taken here so that later assignments to scale and chord, and track additions up
    // to this count, need no allocation.
    tracks.reserve ((size_t) maxPlayingTracks);
    scale.reserve ((size_t) PublishedHarmony::capacity);
    chord.reserve ((size_t) PublishedHarmony::capacity);
    clearTriggerMemory();

    pool.setGain (defaultVolume);
    pool.setGlideMs (defaultPortamentoMs);
    pool.setGlideType (defaultGlideType);
    pool.setFadeInTime (defaultFadeInSeconds);
    pool.setExitSeconds (defaultExitSeconds);
}

SequencerEngine::~SequencerEngine()
{
    stop();
}

void SequencerEngine::prepare (double newSampleRate, int blockSize)
{
    const double oldRate = sampleRate;
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    pool.prepare (sampleRate, blockSize);

    if (oldRate != sampleRate)
    {
        // The play position is held in frames, so it is rescaled to stay at the same time: frame
        // 44100 at 44.1 kHz becomes 48000 at 48 kHz. The trigger memory holds frames of the old
        // rate and is dropped below.
        frame = (int64_t) std::llround ((double) frame * sampleRate / oldRate);
        pendingNoteOffs.rescheduleAll (renderedFrames);
        clearTriggerMemory();
    }
}

//==================================================================================================
void SequencerEngine::start()
{
    // The flag is what processBlock tests. The command clears the trigger memory and leaves the
    // play position alone, so playback goes on from the current frame.
    playing.store (true);
    post ({ Command::startPlaying, 0.0 });
}

void SequencerEngine::stop()
{
    playing.store (false);
    // Published at once for readers; the audio thread's own frame returns to 0 when it applies the
    // command.
    position.store (0.0);
    post ({ Command::stopPlaying, 0.0 });
    // With a graceful stop the sounding voices are left to play on; otherwise they are released
    // here.
    if (! gracefulStop.load())
        pool.releaseAll();
}

void SequencerEngine::setLength (double seconds)
{
    // NaN passes through jlimit unchanged, as its comparisons are all false, hence the separate
    // test. It would otherwise reach the frame count of the loop.
    length.store (std::isfinite (seconds) ? juce::jlimit (minimumLength, maximumLength, seconds) : minimumLength);
}

void SequencerEngine::setPosition (double seconds)
{
    const double s = std::isfinite (seconds) ? juce::jlimit (0.0, length.load(), seconds) : 0.0;
    position.store (s);
    post ({ Command::seek, s });
}

void SequencerEngine::setVolume (float v)
{
    // The stored value scales a track's volume when its voice starts, while the pool receives the
    // same value directly.
    volume.store (v);
    pool.setGain (v);
}

void SequencerEngine::setGlobalTranspose (int semitones)
{
    globalTranspose.store (semitones);
    pool.setGlobalTranspose (semitones);
}

//==================================================================================================
int64_t SequencerEngine::loopFrames() const noexcept
{
    // At least one frame, because processBlock and the seek divide by this. 2.5 s at 48 kHz gives
    // 120000. The length can change between calls, so processBlock takes one copy for the whole
    // block.
    return juce::jmax ((int64_t) 1, (int64_t) std::llround (length.load() * sampleRate));
}

void SequencerEngine::clearTriggerMemory() noexcept
{
    // Passes count up from 0, so -1 matches none and the next crossing of a track's start triggers
    // it.
    lastTriggerPass.fill (-1);
    lastTriggerFrame.fill (-1);
}

// The chord counts only under note source 1 and while it has pitches; otherwise the scale is
// returned, even an empty one. The result refers to the member itself, and applyCommand compares
// its address.
const HarmonyPitches& SequencerEngine::activeList() const noexcept
{
    return playingNoteSource == 1 && ! chord.empty() ? chord : scale;
}

void SequencerEngine::post (const Command& c) noexcept
{
    // A command that finds the queue full is kept, the latest of its type, and applied after
    // whatever the queue holds (in the order start, stop, seek, note source; a stop drops the
    // seeks kept before it, as it would have overtaken them).
    if (commands.post (c))
        return;
    if (c.type == Command::stopPlaying)
        overflowTypes.fetch_and (~(1u << Command::seek));
    // The value goes in before its bit: the audio thread takes the bits first and then reads the
    // values, so a bit it sees has its value ready.
    overflowValues[(size_t) c.type].store (c.value);
    overflowTypes.fetch_or (1u << c.type);
}

void SequencerEngine::applyCommands (juce::MidiBuffer& midiOut)
{
    commands.applyAll ([this, &midiOut] (const Command& c) { applyCommand (c, midiOut); });

    // A cheap test for the usual case of no overflow.
    if (overflowTypes.load (std::memory_order_relaxed) == 0)
        return;
    // Takes and clears the bits in one step, so a bit set by another thread meanwhile stays for
    // the next block and is not lost.
    const uint32_t types = overflowTypes.exchange (0);
    for (const auto type : { Command::startPlaying, Command::stopPlaying, Command::seek, Command::noteSource })
        if ((types & (1u << type)) != 0)
            applyCommand ({ type, overflowValues[(size_t) type].load() }, midiOut);
}

void SequencerEngine::applyCommand (const Command& c, juce::MidiBuffer& midiOut)
{
    switch (c.type)
    {
        case Command::startPlaying:
            clearTriggerMemory();
            break;

        case Command::stopPlaying:
            // Clearing the waiting note-ons before the note-offs go out keeps a note from starting
            // after the stop.
            frame = 0;
            pass = 0;
            clearTriggerMemory();
            deferredNoteOns.clear();
            pendingNoteOffs.sendAll (midiOut, 0, midiRoom, renderedFrames);
            break;

        case Command::seek:
            // A seek to the very end wraps to the start: with a loop of 96000 frames, frame 96000
            // becomes 0. The cleared memory lets a track at the target start again even if it has
            // just played.
            frame = juce::jlimit ((int64_t) 0, loopFrames(), (int64_t) std::llround (c.value * sampleRate)) % loopFrames();
            pass = 0;
            clearTriggerMemory();
            break;

        case Command::noteSource:
        {
            playingNoteSource = (int) c.value;
            const auto& list = activeList();
            // An empty scale offers nothing to fit to, so the sounding voices keep their pitches.
            // An empty chord cannot be the active list, so testing the scale is enough.
            if (! (&list == &scale && scale.empty()))
                pool.refitToPitchSet (list);
            break;
        }
    }
}

void SequencerEngine::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiOut)
{
    // The room is the number of MIDI events this block may still add. It is refilled before the
    // commands run because a stop already spends from it on note-offs.
    midiRoom = maxMidiEventsPerBlock;
    roomKeptForNoteOffs = 0;
    applyCommands (midiOut);

    const int n = buffer.getNumSamples();
    const bool isOn = playing.load();
    const bool midiOn = midiOutput.load();

    // A receiver never keeps a note that the timeline no longer plays; note-offs go out first, then
    // the note-ons that waited for room.
    if (! isOn || (midiWasOn && ! midiOn))
    {
        // Notes still waiting were never sent, so they can be dropped without a note-off.
        deferredNoteOns.clear();
        pendingNoteOffs.sendAll (midiOut, 0, midiRoom, renderedFrames);
    }
    midiWasOn = midiOn;
    pendingNoteOffs.sendDue (renderedFrames, n, midiOut, midiRoom);
    // Three events may be needed: a note-off for the same key, the note-on, and the room
    // sendNoteOn keeps for the new note's own note-off.
    while (! deferredNoteOns.isEmpty() && midiRoom >= 3)
    {
        // Late notes of one key end the one before them first, so that each on has its off.
        const auto& late = deferredNoteOns.front();
        if (pendingNoteOffs.sendNow (late.channel, late.note, midiOut, 0))
            --midiRoom;
        sendNoteOn (late, midiOut, 0);
        // Popped last, because late refers to the entry at the front of the queue.
        deferredNoteOns.pop();
    }

    // A loop made shorter than the play position wraps it.
    const int64_t loop = loopFrames();
    if (frame >= loop)
    {
        // With the loop cut to 48000 frames, frame 60000 becomes 12000. The pass moves on too, so
        // that tracks already played may start again.
        frame %= loop;
        ++pass;
    }

    if (isOn && n > 0)
    {

        // The block as stretches within one pass each (several only when it wraps).
        std::array<Segment, maxSegments> segments;
        int numSegments = 0;
        // Walks copies of the position; the real ones advance after triggering. With a loop of
        // 1000, frame 900 and 256 samples, this gives 900 to 1000 at offset 0, then 0 to 156 of
        // the next pass at offset 100.
        for (int64_t f = frame, p = pass, offset = 0; offset < n && numSegments < maxSegments;)
        {
            const int64_t count = juce::jmin ((int64_t) n - offset, loop - f);
            segments[(size_t) numSegments++] = { f, f + count, p, (int) offset };
            offset += count;
            f += count;
            if (f >= loop)
            {
                f = 0;
                ++p;
            }
        }

        // The audio thread never waits for an edit. When the lock is taken, this block triggers no
        // tracks and the clock still moves on, which is why holders must keep it short.
        if (trackLock.tryEnter())
        {
            const BlockContext block { n, loop, midiOn, volume.load(), &midiOut };
            triggerTracks (segments.data(), numSegments, block);
            trackLock.exit();
        }

        // Notes shorter than the rest of this block, in the room their note-ons kept for them.
        midiRoom += roomKeptForNoteOffs;
        roomKeptForNoteOffs = 0;
        pendingNoteOffs.sendDue (renderedFrames, n, midiOut, midiRoom);

        // Agrees with the segments above: (900 + 256) / 1000 adds one pass, and the remainder 156
        // is the new frame.
        pass += (frame + n) / loop;
        frame = (frame + n) % loop;
    }

    // Also runs while stopped, so that released voices can finish their fade.
    pool.renderNextBlock (buffer);
    // Counts on through stops, seeks and wraps, which gives the pending note-offs a clock that
    // never jumps back.
    renderedFrames += n;
    position.store ((double) frame / sampleRate);
}

void SequencerEngine::triggerTracks (const Segment* segments, int numSegments, const BlockContext& block)
{
    const double loopSeconds = (double) block.loopFrames / sampleRate;
    // The trigger memory has a slot per track position, so tracks beyond this count are not
    // played.
    const int count = juce::jmin ((int) tracks.size(), maxPlayingTracks);

    for (int i = 0; i < count; ++i)
    {
        const auto& track = tracks[(size_t) i];
        const double m = track.startTime;

        // Written as a negated range so that a NaN start time is skipped as well.
        if (track.muted || track.sampleName.isEmpty() || ! (m >= 0.0 && m < loopSeconds))
            continue;

        // Rounding can reach the loop's end: 0.99999 s in a one-second loop at 48 kHz rounds to
        // 48000, which no segment holds, so it is pulled back to 47999.
        const int64_t startFrame = juce::jmin (block.loopFrames - 1, (int64_t) std::llround (m * sampleRate));

        for (int s = 0; s < numSegments; ++s)
        {
            const auto& seg = segments[s];
            // Segment ends are exclusive, so a start on a boundary belongs to one segment. Start
            // 50 in the segment 0 to 156 at offset 100 falls on sample 150 of the block. A loop
            // shorter than the block can match several times, once per pass.
            if (startFrame >= seg.firstFrame && startFrame < seg.endFrame)
                triggerTrack (i, track, startFrame, seg.pass, seg.blockOffset + (int) (startFrame - seg.firstFrame), block);
        }
    }
}

// Starts the voice and the MIDI note of one crossing. The block offset serves the MIDI event
// alone; startVoice is given none.
void SequencerEngine::triggerTrack (int index, const SequencerTrack& track, int64_t startFrame, int64_t trackPass,
                                    int blockOffset, const BlockContext& block)
{
    // Within one pass a track starts once, however the block boundaries fall.
    auto& lastPass = lastTriggerPass[(size_t) index];
    auto& lastFrame = lastTriggerFrame[(size_t) index];
    // Compares start positions, so a track edited during a pass is held back only if it moved by
    // less than a block. With 512 samples, a move from 48000 to 48100 stays silent, while one to
    // 60000 plays again.
    if (lastPass == trackPass && std::abs (lastFrame - startFrame) < block.numFrames)
        return;

    if (auto* sample = library.tryFindSample (track.sampleName))
    {
        // Zero stands for samples without pitch classes and for an empty list, which play
        // untransposed. A fit that comes back empty means no voice at all.
        std::optional<double> t = 0.0;
        const auto& list = activeList();

        if (! sample->pitchClasses.empty() && ! list.empty())
        {
            TranspositionBuffer scratch;
            t = chooseFittingTransposition (sample->pitchClasses, list, scratch);
        }

        if (t.has_value())
            if (auto* voice = pool.startVoice (sample, *t, -1, true))
                voice->setVolume (track.volume * block.volume);
    }

    // Recorded even when no voice started, and the MIDI note below goes out regardless of the
    // sample.
    lastPass = trackPass;
    lastFrame = startFrame;

    if (block.midiOn)
    {
        const int channel = track.clampedMidiChannelIndex();
        const int note = track.clampedMidiNote();
        const double noteSeconds = juce::jmin (track.noteSeconds(), maximumLength);
        // At least one frame, so that the note-off falls after its note-on. Half a second at 48
        // kHz is 24000 frames.
        const auto noteFrames = juce::jmax ((int64_t) 1, (int64_t) std::llround (noteSeconds * sampleRate));
        const DeferredNoteOns::Note noteOn { noteFrames, (uint8_t) channel, (uint8_t) note };

        // A note-on goes out with room for its note-off beside it, else (behind those already
        // waiting) at the start of the next block.
        if (midiRoom >= 2 && deferredNoteOns.isEmpty())
            sendNoteOn (noteOn, *block.midiOut, blockOffset);
        else
            deferredNoteOns.push (noteOn);
    }
}

void SequencerEngine::sendNoteOn (const DeferredNoteOns::Note& n, juce::MidiBuffer& midiOut, int blockOffset)
{
    // The stored channel counts from 0, JUCE's from 1.
    midiOut.addEvent (juce::MidiMessage::noteOn (n.channel + 1, n.note, (juce::uint8) noteVelocity), blockOffset);
    // One unit for the note-on, one kept for its note-off should it fall in this block.
    midiRoom -= 2;
    ++roomKeptForNoteOffs;
    // Due on the renderedFrames clock, which still stands at the start of this block because it
    // advances at the end of processBlock.
    pendingNoteOffs.add (renderedFrames + blockOffset + n.frames, n.channel, n.note, midiOut, blockOffset);
}

void SequencerEngine::flushPendingNoteOffs (juce::MidiBuffer& midiOut)
{
    // Given a full allowance of its own, as whatever the last block left may be too little for the
    // notes still held.
    midiRoom = maxMidiEventsPerBlock;
    deferredNoteOns.clear();
    pendingNoteOffs.sendAll (midiOut, 0, midiRoom, renderedFrames);
}

//==================================================================================================
void SequencerEngine::setScale (const HarmonyPitches& pitches)
{
    // The render path reads scale and chord without a lock, so both setters must run on the
    // rendering thread; other threads go through the published copy.
    assignList (scale, pitches);
    publishedHarmony.publish (scale, chord);

    if (playingNoteSource == 1 && ! chord.empty())
        return;

    // The scale is the active list here (also under the chord source while there is no chord).
    pool.refitToPitchSet (scale);
    // An empty scale does not move the counter, so the tracks keep the transpositions they show.
    if (! scale.empty())
        harmonyChanges.fetch_add (1);
}

void SequencerEngine::setChord (const HarmonyPitches& pitches)
{
    assignList (chord, pitches);
    publishedHarmony.publish (scale, chord);

    // Emptying the chord refits nothing here, though later triggers fall back to the scale through
    // activeList.
    if (playingNoteSource != 1 || chord.empty())
        return;

    pool.refitToPitchSet (chord);
    harmonyChanges.fetch_add (1);
}

HarmonyPitches SequencerEngine::getScale() const
{
    // The two lists are published as a pair, so both are read and one is returned.
    HarmonyPitches s, c;
    publishedHarmony.read (s, c);
    return s;
}

HarmonyPitches SequencerEngine::getChord() const
{
    HarmonyPitches s, c;
    publishedHarmony.read (s, c);
    return c;
}

void SequencerEngine::setNoteSource (int source)
{
    noteSource.store (source);
    // The audio thread keeps its own copy of the source, which changes when this command is
    // applied; noteSource serves the other side.
    post ({ Command::noteSource, (double) source });

    HarmonyPitches s, c;
    publishedHarmony.read (s, c);
    // With false, a track that nothing fits keeps its old value instead of going to 0.
    showTranspositions (source == 1 && ! c.empty() ? c : s, false);
}

bool SequencerEngine::updateTrackTranspositions()
{
    // Read before the fits are worked out, so a change that arrives meanwhile counts as due on the
    // next call. Several changes in between are handled by one update.
    const auto due = harmonyChanges.load();
    if (due == harmonyChangesShown)
        return false;
    harmonyChangesShown = due;
    showCurrentFits();
    return true;
}

void SequencerEngine::showCurrentFits()
{
    HarmonyPitches s, c;
    publishedHarmony.read (s, c);
    const auto& list = noteSource.load() == 1 && ! c.empty() ? c : s;
    if (! list.empty())
        showTranspositions (list, true);
}

std::optional<double> SequencerEngine::shownTransposition (const std::vector<int>& pitchClasses, const HarmonyPitches& list)
{
    // The fitting candidate of the smallest magnitude; of -t and +t the lower, listed first, stays.
    std::optional<double> best;
    // Candidates -5, -2, 2 and 7 give -2: it beats -5, and 2 is not smaller by more than the
    // tolerance, which absorbs rounding differences.
    for (double t : findFittingTranspositions (pitchClasses, list))
        if (! best.has_value() || std::abs (t) < std::abs (*best) - 1e-9)
            best = t;
    return best;
}

void SequencerEngine::showTranspositions (const HarmonyPitches& list, bool zeroWhenNothingFits)
{
    // The fits are worked out without the lock (this thread is the only writer of the list), so
    // the audio thread's one try at the lock only meets the short write-back.
    std::vector<std::optional<double>> shown (tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        // Tracks without a name or without a found sample stay unset here, and the write-back
        // below leaves them as they are.
        if (tracks[i].sampleName.isEmpty())
            continue;

        if (auto* sample = library.lockedFindSample (tracks[i].sampleName))
        {
            shown[i] = shownTransposition (sample->pitchClasses, list);
            if (! shown[i].has_value() && zeroWhenNothingFits)
                shown[i] = 0.0;
        }
    }

    const juce::SpinLock::ScopedLockType lock (trackLock);
    for (size_t i = 0; i < tracks.size(); ++i)
        if (shown[i].has_value())
            tracks[i].transposition = *shown[i];
}

//==================================================================================================
int SequencerEngine::addTrack (const SequencerTrack& track)
{
    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        tracks.push_back (track);
    }
    // Called after the lock is released, because showTranspositions takes it again and a JUCE
    // SpinLock is not re-entrant.
    showCurrentFits();
    return (int) tracks.size() - 1;
}

void SequencerEngine::removeTrack (int index)
{
    const juce::SpinLock::ScopedLockType lock (trackLock);
    if (! juce::isPositiveAndBelow (index, (int) tracks.size()))
        return;

    // Voices are found by sample name, so this comes before the erase that destroys the name.
    if (tracks[(size_t) index].sampleName.isNotEmpty())
        pool.releaseVoicesOfTrack (tracks[(size_t) index].sampleName);
    tracks.erase (tracks.begin() + index);
}

void SequencerEngine::moveTrack (int from, int to)
{
    const juce::SpinLock::ScopedLockType lock (trackLock);
    const int size = (int) tracks.size();
    if (! juce::isPositiveAndBelow (from, size) || ! juce::isPositiveAndBelow (to, size) || from == to)
        return;

    auto track = std::move (tracks[(size_t) from]);
    tracks.erase (tracks.begin() + from);
    // The target index counts in the finished list, as the track is already taken out: moving 0 to
    // 2 in A B C D gives B C A D.
    tracks.insert (tracks.begin() + to, std::move (track));
}

void SequencerEngine::clearTracks()
{
    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        tracks.clear();
    }
    pool.releaseAll();
    position.store (0.0);
    // Sends the audio thread back to the start without touching the playing flag, so a running
    // transport keeps running.
    post ({ Command::seek, 0.0 });
}

SequencerTrack* SequencerEngine::getTrack (int index)
{
    // The pointer goes straight into the vector, so adding, removing, moving or loading tracks can
    // invalidate it.
    return juce::isPositiveAndBelow (index, (int) tracks.size()) ? &tracks[(size_t) index] : nullptr;
}

//==================================================================================================
juce::var SequencerEngine::saveToVar()
{
    // Brings the transpositions up to the latest harmony first, so the saved values match it.
    updateTrackTranspositions();

    juce::Array<juce::var> list;
    for (const auto& track : tracks)
    {
        auto folder = track.folder;
        // A track without a folder of its own takes the one of its sample, if the library has it.
        if (folder.isEmpty())
            if (auto* sample = library.lockedFindSample (track.sampleName))
                folder = sample->folderKey;

        auto* t = new juce::DynamicObject();
        t->setProperty ("sampleName", track.sampleName);
        t->setProperty ("folder", folder);
        if (track.file.isNotEmpty())
            t->setProperty ("file", track.file);
        t->setProperty ("startTime", track.startTime);
        t->setProperty ("duration", track.duration);
        t->setProperty ("transposition", track.transposition);
        t->setProperty ("volume", (double) track.volume);
        t->setProperty ("muted", track.muted);
        t->setProperty ("solo", track.solo);
        t->setProperty ("midiNote", track.midiNote);
        t->setProperty ("midiChannel", track.midiChannel);
        // The var takes a counted reference to the object, which then frees it.
        list.add (juce::var (t));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("length", length.load());
    root->setProperty ("tracks", list);
    return juce::var (root);
}

void SequencerEngine::loadFromVar (const juce::var& v)
{
    // Clears before looking at the data, so unusable input leaves an empty list and the length as
    // it was.
    clearTracks();
    if (! v.isObject())
        return;

    // A length that is not a usable number goes through the clamp, so the clock always runs.
    const auto& savedLength = v["length"];
    // A value of the wrong type gives the default length, while a NaN passes on to setLength and
    // becomes the minimum.
    setLength (savedLength.isInt() || savedLength.isInt64() || savedLength.isDouble() ? (double) savedLength : defaultLength);

    const auto* elements = v["tracks"].getArray();
    if (elements == nullptr)
        return;

    std::vector<SequencerTrack> loaded;
    loaded.reserve ((size_t) juce::jmin (elements->size(), maxLoadedTracks));
    for (const auto& element : *elements)
    {
        if ((int) loaded.size() >= maxLoadedTracks)
            break;
        // Elements that are not objects are skipped and do not count towards the limit.
        if (element.isObject())
            loaded.push_back (trackFromVar (element));
    }

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        tracks = std::move (loaded);
        // The move brings in the loaded vector's storage, which may be smaller than the
        // constructor's reserve; growing it now spares later additions a reallocation under the
        // lock.
        if (tracks.capacity() < (size_t) maxPlayingTracks)
            tracks.reserve ((size_t) maxPlayingTracks);
    }
    showCurrentFits();
}
