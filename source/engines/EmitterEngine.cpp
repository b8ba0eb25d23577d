/*
 * Turns rhythm steps and MIDI note-ons into voices of a shared pool, tagged with the row that
 * emitted them. Row setters store a value and, where running state must follow, raise a request
 * bit. processBlock takes those bits first, then follows the tempo, gathers this block's
 * emissions, renders the voices already sounding, counts them and starts the new ones in frame
 * order. Emission and refitting both choose transpositions against the harmony from harmonyFor, so
 * a row's new and sounding particles follow the same pitches.
 */
#include "engines/EmitterEngine.h"

#include "library/HarmonyFitting.h"
#include "library/SampleLibrary.h"

#include <algorithm>

namespace
{
// The constructor reserves this many pitches for scale and chord, and assignHarmony cuts longer
// lists to it; the two must stay in step.
constexpr int harmonyCapacity = 32;

// Packs the three switches into one int so a single atomic carries a consistent set: stutter with
// doppler gives 1 | 4 = 5, which exitModesFromBits splits again.
int exitModesToBits (ExitModes m) noexcept
{
    return (m.stutter ? 1 : 0) | (m.filter ? 2 : 0) | (m.doppler ? 4 : 0);
}

ExitModes exitModesFromBits (int bits) noexcept
{
    ExitModes m;
    m.stutter = (bits & 1) != 0;
    m.filter = (bits & 2) != 0;
    m.doppler = (bits & 4) != 0;
    return m;
}

// Copies at most harmonyCapacity pitches into storage reserved for them: no allocation.
void assignHarmony (HarmonyPitches& target, const HarmonyPitches& source)
{
    const auto count = std::min (source.size(), (size_t) harmonyCapacity);
    target.assign (source.begin(), source.begin() + (std::ptrdiff_t) count);
}
} // namespace

EmitterEngine::EmitterEngine (SampleLibrary& lib)
    : library (lib)
{
    scale.reserve (harmonyCapacity);
    chord.reserve (harmonyCapacity);
    // addEmission refuses entries beyond this size, so the vector does not reallocate inside a
    // block.
    emissions.reserve (maxEmissionsPerBlock);

    // The defaults of "glide_type", "fade_in" and "exit_duration".
    pool.setGlideType (glideSCurve);
    pool.setFadeInTime (0.005f);
    pool.setExitSeconds (0.5f);
    pool.applyPendingCommands();
}

EmitterEngine::~EmitterEngine()
{
    stopAllRows();
}

void EmitterEngine::prepare (double newSampleRate, int blockSize)
{
    // framesPerSixteenth keeps its old value here, and the next updateTempo rescales the row
    // clocks by the ratio. At 120 bpm, going from 44100 to 48000 Hz takes a sixteenth from 5512.5
    // to 6000 frames.
    sampleRate = newSampleRate;
    pool.prepare (newSampleRate, blockSize);

    // No block runs now, so this thread may apply what was asked meanwhile.
    applyRowRequests();
    pool.applyPendingCommands();
}

//==================================================================================================
void EmitterEngine::startRow (int row)
{
    if (! isValidRow (row))
        return;

    {
        // The inner scope ends the Reader before the row is flagged. emit tests the folder again,
        // since it can change after the start.
        const SharedSwap<juce::String>::Reader folder (rowFolders[(size_t) row]);
        if (! folder || folder->isEmpty())
            return;
    }

    // Raised before playing is set, so a block that begins once the row counts as playing also
    // finds the restart.
    request (row, restartClock);
    rows[(size_t) row].playing.store (true);
}

void EmitterEngine::stopRow (int row)
{
    if (! isValidRow (row))
        return;

    rows[(size_t) row].playing.store (false);
    // A graceful stop leaves sounding particles to end by themselves and just prevents new rhythm
    // steps; otherwise the particles carrying this row's tag fade out.
    if (! gracefulStop.load())
        pool.fadeOutTag (row);
    request (row, restartClock | resetCursor);
}

void EmitterEngine::stopAllRows()
{
    for (int row = 0; row < numRows; ++row)
        stopRow (row);
}

bool EmitterEngine::isRowPlaying (int row) const noexcept
{
    return isValidRow (row) && rows[(size_t) row].playing.load();
}

void EmitterEngine::setRowFolder (int row, const juce::String& folderKey)
{
    if (! isValidRow (row))
        return;

    // The cursor is an index into the folder's samples, so it means nothing in another folder and
    // goes back to 0.
    rowFolders[(size_t) row].emplace (folderKey);
    request (row, resetCursor);
}

juce::String EmitterEngine::getRowFolder (int row) const
{
    if (! isValidRow (row))
        return {};

    const SharedSwap<juce::String>::Reader folder (rowFolders[(size_t) row]);
    return folder ? *folder : juce::String();
}

void EmitterEngine::setRowVolume (int row, float volume)
{
    if (! isValidRow (row))
        return;

    // The value is stored before its flag: a block that takes the flag reads this volume or a
    // later one.
    rows[(size_t) row].volume.store (volume);
    request (row, retargetVolume);
}

void EmitterEngine::setRowGlide (int row, float milliseconds)
{
    if (! isValidRow (row))
        return;

    rows[(size_t) row].glideMs.store (milliseconds);
    request (row, retargetGlide);
}

const EmitterEngine::RowSettings& EmitterEngine::settingsOf (int row) const noexcept
{
    static const RowSettings initial;
    return isValidRow (row) ? rows[(size_t) row] : initial;
}

float EmitterEngine::getRowGlide (int row) const noexcept
{
    // Does not go through settingsOf, because the answer for an invalid row is 500 and not the
    // field's initial 1000.
    return isValidRow (row) ? rows[(size_t) row].glideMs.load() : 500.0f;
}

void EmitterEngine::setRowMode (int row, int mode)
{
    if (! isValidRow (row))
        return;

    rows[(size_t) row].mode.store (mode);
    request (row, resetCursor);
}

void EmitterEngine::setRowHumanize (int row, float milliseconds)
{
    // Needs no request: collectRhythmEmissions reads the value in each block and treats a negative
    // one as zero.
    if (isValidRow (row))
        rows[(size_t) row].humanizeMs.store (milliseconds);
}

void EmitterEngine::setRowMaxParticles (int row, int count)
{
    // Lowering the limit ends no particle; emit just starts none until enough of the row's
    // particles have ended.
    if (isValidRow (row))
        rows[(size_t) row].maxParticles.store (juce::jlimit (1, 64, count));
}

void EmitterEngine::setRowMidiNote (int row, int note)
{
    // Any negative note becomes -1 and 200 becomes 127. A row holding a note of 0 or more leaves
    // the rhythm, as collectRhythmEmissions skips it.
    if (isValidRow (row))
        rows[(size_t) row].midiNote.store (note < 0 ? -1 : juce::jmin (note, 127));
}

void EmitterEngine::setRowAllowDuplicate (int row, bool allow)
{
    if (isValidRow (row))
        rows[(size_t) row].allowDuplicate.store (allow);
}

bool EmitterEngine::getRowAllowDuplicate (int row) const noexcept
{
    return isValidRow (row) && rows[(size_t) row].allowDuplicate.load();
}

void EmitterEngine::setRowNoteSource (int row, int source)
{
    if (! isValidRow (row))
        return;

    rows[(size_t) row].noteSource.store (source);
    request (row, refitRow);
}

int EmitterEngine::getRowNoteSource (int row) const noexcept
{
    return isValidRow (row) ? rows[(size_t) row].noteSource.load() : 0;
}

void EmitterEngine::setRowRhythm (int row, int pulse)
{
    if (! isValidRow (row))
        return;

    rows[(size_t) row].patternIndex.store (EmitterPatterns::patternForPulse (pulse));
    request (row, restartPattern);
}

void EmitterEngine::setRhythmKnob (float x)
{
    const int figure = EmitterPatterns::figureForKnob (x);
    // Overwrites the pulse of every row, but unlike setRowRhythm asks for no pattern restart.
    for (auto& settings : rows)
        settings.patternIndex.store (figure);
}

void EmitterEngine::setExitModes (ExitModes modes)
{
    // Kept here as well as in the pool, because refitParticles passes the modes to the exits it
    // starts itself.
    exitModeBits.store (exitModesToBits (modes));
    pool.setExitModes (modes);
}

void EmitterEngine::setExitSeconds (float seconds)
{
    exitSeconds.store (seconds);
    pool.setExitSeconds (seconds);
}

//==================================================================================================
void EmitterEngine::applyRowRequests()
{
    // The rows whose sounding particles take a new volume or glide, for one pass over the pool.
    std::array<bool, numRows> retargets {};
    bool anyRetarget = false;

    for (int row = 0; row < numRows; ++row)
    {
        auto& settings = rows[(size_t) row];
        // A cheap look that spares idle rows the exchange. A request missed here stays set and is
        // taken by a later block.
        if (settings.requests.load (std::memory_order_relaxed) == 0)
            continue;

        // Reads and clears in one step, so a request raised meanwhile is either in these bits or
        // left for the next block.
        const uint32_t bits = settings.requests.exchange (0);
        auto& state = rowStates[(size_t) row];

        // When both restarts were asked for, the clock restart takes the place of the pattern
        // restart.
        if ((bits & restartClock) != 0)
            state.clock.restart();
        else if ((bits & restartPattern) != 0)
            state.clock.restartPattern();
        if ((bits & resetCursor) != 0)
            state.cursor = 0;

        // With no harmony to fit, sounding particles stay as they are. After a change of note
        // source, one that does not fit fades out instead of using the exit modes.
        if ((bits & refitRow) != 0)
            if (const auto& list = harmonyFor (settings.noteSource.load()); ! list.empty())
                refitParticles (list, [row] (int tag) { return tag == row; }, false);

        if ((bits & (retargetVolume | retargetGlide)) != 0)
            retargets[(size_t) row] = anyRetarget = true;
    }

    if (! anyRetarget)
        return;

    for (int i = 0; i < VoicePool::numVoices; ++i)
    {
        auto& voice = pool.getVoice (i);
        const int tag = voice.getTag();
        // The tag must pass isValidRow before it may index retargets.
        if (! voice.isActive() || ! isValidRow (tag) || ! retargets[(size_t) tag])
            continue;

        // Keeps the loudness of the original hit: row volume 0.5 and velocity 0.8 give 0.4. Volume
        // and glide are both written whichever was asked for, as both come from the latest
        // settings.
        voice.setVolume (rows[(size_t) tag].volume.load() * particleVelocities[(size_t) i]);
        voice.setGlideTime (rows[(size_t) tag].glideMs.load() / 1000.0f);
    }
}

// Returns one of the two members by reference, never a copy; setScale relies on this when it
// compares addresses to find the rows that now play the scale.
const HarmonyPitches& EmitterEngine::harmonyFor (int noteSource) const noexcept
{
    return (noteSource == 1 && ! chord.empty()) ? chord : scale;
}

template <typename RowFilter>
void EmitterEngine::refitParticles (const HarmonyPitches& pitches, RowFilter follows, bool useExitModes)
{
    // Commands already given to the pool go first, so the voice states and the global transpose
    // read below include them.
    pool.applyPendingCommands();

    const auto modes = exitModesFromBits (exitModeBits.load());
    const float seconds = exitSeconds.load();
    const int globalTranspose = pool.getGlobalTranspose();
    TranspositionBuffer scratch;

    for (int i = 0; i < VoicePool::numVoices; ++i)
    {
        // A particle already leaving keeps leaving: its exit never starts over.
        auto& voice = pool.getVoice (i);
        if (! voice.isStaying())
            continue;

        const int tag = voice.getTag();
        if (! isValidRow (tag) || ! follows (tag))
            continue;

        const auto* sample = voice.getSample();
        // Without pitch classes there is nothing to fit, so such a particle plays on unchanged.
        if (sample == nullptr || sample->pitchClasses.empty())
            continue;

        // The fit is chosen from the sample's own pitch classes, then shifted by the global
        // transpose: a fit of 3 with a global transpose of -2 sets 1.
        if (const auto t = chooseFittingTransposition (sample->pitchClasses, pitches, scratch))
            voice.setTransposition (globalTranspose + *t);
        else if (useExitModes)
            voice.startExit (modes, seconds);
        else
            voice.fadeOut();
    }
}

void EmitterEngine::setScale (const HarmonyPitches& pitches)
{
    assignHarmony (scale, pitches);
    scalePitchList.assign (scale);

    // Reaches voices already started; emit hands the same list to each later one.
    for (int i = 0; i < VoicePool::numVoices; ++i)
        pool.getVoice (i).setPitchList (scalePitchList);

    for (auto& state : rowStates)
        state.cursor = 0;

    // An empty scale is still stored, but sounding particles are neither moved nor sent away.
    if (scale.empty())
        return;

    // Chord rows play the scale while there is no chord.
    refitParticles (scale, [this] (int tag) { return &harmonyFor (rows[(size_t) tag].noteSource.load()) == &scale; }, true);
}

void EmitterEngine::setChord (const HarmonyPitches& pitches)
{
    assignHarmony (chord, pitches);

    // Losing the chord leaves its particles sounding as they are. New emissions of chord rows use
    // the scale through harmonyFor, and the next non-empty setScale refits the old particles.
    if (chord.empty())
        return;

    refitParticles (chord, [this] (int tag) { return rows[(size_t) tag].noteSource.load() == 1; }, true);
}

//==================================================================================================
void EmitterEngine::processBlock (juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi, double bpm, bool hostIsPlaying)
{
    applyRowRequests();
    // Must precede collectRhythmEmissions, which advances the clocks by framesPerSixteenth.
    updateTempo (bpm);

    const int numFrames = out.getNumSamples();
    emissions.clear();

    collectMidiEmissions (midi, numFrames);
    // While the host is stopped or auto-assign is on, the row clocks are not advanced at all; MIDI
    // notes still emit.
    if (hostIsPlaying && ! autoAssign.load())
        collectRhythmEmissions (numFrames);

    // The sounding particles first; each new one then renders from its own frame.
    pool.renderNextBlock (out);
    // Counted after rendering, so voices that ended in this block already make room for its new
    // particles.
    countParticles();

    // std::sort does not keep equal elements in order, hence the second key. On a shared frame,
    // MIDI emissions come before rhythm ones because they were collected first.
    std::sort (emissions.begin(), emissions.end(), [] (const Emission& a, const Emission& b)
               { return a.offset != b.offset ? a.offset < b.offset : a.order < b.order; });

    for (const auto& e : emissions)
        emit (e.row, e.velocity, out, e.offset);
}

void EmitterEngine::updateTempo (double bpm)
{
    // Written as a negation so that NaN is refused along with zero and negative tempos; the last
    // good length stays in force.
    if (! (bpm > 0.0))
        return;

    // At least one frame per sixteenth, whatever tempo a host reports.
    const double frames = std::max (sampleRate / (bpm / 60.0 * 4.0), 1.0);
    if (frames == framesPerSixteenth)
        return;

    // The first tempo has no earlier length to scale from. Later, going from 120 to 60 bpm at
    // 44100 Hz takes 5512.5 frames to 11025, so the clocks are rescaled by 2.
    if (framesPerSixteenth > 0.0)
        for (auto& state : rowStates)
            state.clock.rescale (frames / framesPerSixteenth);

    framesPerSixteenth = frames;
}

void EmitterEngine::addEmission (int offset, int row, float velocity)
{
    // The size before the push serves as the arrival number that breaks ties in the sort.
    if ((int) emissions.size() < maxEmissionsPerBlock)
        emissions.push_back ({ offset, (int) emissions.size(), row, velocity });
}

void EmitterEngine::collectMidiEmissions (const juce::MidiBuffer& midi, int numFrames)
{
    const bool assigned = autoAssign.load();

    for (const auto event : midi)
    {
        // The mask accepts note-ons on any channel; by MIDI convention, a note-on with velocity 0
        // is a note-off.
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0x90 || event.data[2] == 0)
            continue;

        const int note = event.data[1];
        const float velocity = (float) event.data[2] * (1.0f / 127.0f);
        // The inner jmax keeps the upper limit at 0 for an empty block, where numFrames - 1 would
        // be negative.
        const int offset = juce::jlimit (0, juce::jmax (0, numFrames - 1), event.samplePosition);

        if (assigned)
        {
            // The 88 piano keys map onto rows 0 to 87: note 60 triggers row 39. Other notes are
            // ignored.
            if (note >= 21 && note <= 108)
                addEmission (offset, note - 21, velocity);
        }
        else
        {
            // Several rows may share a note and then all emit. The playing flag is not consulted,
            // so stopped rows answer too.
            for (int row = 0; row < numRows; ++row)
                if (rows[(size_t) row].midiNote.load() == note)
                    addEmission (offset, row, velocity);
        }
    }
}

void EmitterEngine::collectRhythmEmissions (int numFrames)
{
    for (int row = 0; row < numRows; ++row)
    {
        const auto& settings = rows[(size_t) row];
        if (! settings.playing.load() || settings.midiNote.load() >= 0)
            continue;

        // Milliseconds to frames: 20 ms at 44100 Hz allows a delay of up to 882 frames.
        const double maxDelayFrames = std::max (0.0f, settings.humanizeMs.load()) / 1000.0 * sampleRate;
        rowStates[(size_t) row].clock.advance (numFrames, framesPerSixteenth, patterns.get (settings.patternIndex.load()),
                                               maxDelayFrames, random,
                                               [this, row] (int offset) { addEmission (offset, row, 1.0f); });
    }
}

void EmitterEngine::emit (int row, float velocity, juce::AudioBuffer<float>& out, int offset)
{
    const auto& settings = rows[(size_t) row];
    // Held until the function returns, because the library calls below read the folder key through
    // it.
    const SharedSwap<juce::String>::Reader folder (rowFolders[(size_t) row]);
    if (! folder || folder->isEmpty())
        return;

    // The count includes particles started earlier in this block, so a burst of notes cannot
    // exceed the row's limit.
    if (rowParticles[(size_t) row] >= settings.maxParticles.load())
        return;

    // A full pool drops the particle and makes room for later ones by fading out its oldest voice
    // (the same one however many particles it drops in this block); the row's order does not move
    // on for a particle that never sounded.
    if (freeVoices == 0)
    {
        if (! fadedForRoom)
            pool.fadeOutOldest();
        fadedForRoom = true;
        return;
    }

    const auto& harmony = harmonyFor (settings.noteSource.load());
    const LibrarySample* sample = nullptr;
    double transposition = 0.0;

    switch (settings.mode.load())
    {
        case 0:
        {
            // One random pick per emission: if it cannot be found or does not fit the harmony,
            // this emission is silent and no other sample is tried.
            const auto name = library.pickRandomSampleName (*folder);
            if (name.isEmpty())
                return;
            sample = library.tryFindSample (name);
            if (sample == nullptr)
                return;
            TranspositionBuffer scratch;
            const auto t = chooseFittingTransposition (sample->pitchClasses, harmony, scratch);
            if (! t)
                return;
            transposition = *t;
            break;
        }
        case 1:
        {
            auto& state = rowStates[(size_t) row];
            int next = state.cursor;
            const auto pick = library.findNextFittingSample (*folder, state.cursor, harmony, next);
            // When nothing in the folder fits, the cursor stays where it was.
            if (pick.sample == nullptr)
                return;
            // Moves on before startVoice, so a sample refused as a duplicate is passed over next
            // time instead of blocking the row's order.
            state.cursor = next;
            sample = pick.sample;
            transposition = pick.transposition;
            break;
        }
        default:
            // Any other stored mode emits nothing.
            return;
    }

    // Only this thread starts voices, so a refusal here comes from the duplicate rule.
    auto* voice = pool.startVoice (sample, transposition, row, settings.allowDuplicate.load());
    if (voice == nullptr)
        return;

    // Filed under the pool index so that applyRowRequests can later combine a new row volume with
    // this particle's velocity.
    particleVelocities[(size_t) pool.indexOf (*voice)] = velocity;
    voice->setVolume (settings.volume.load() * velocity);
    voice->setGlideTime (settings.glideMs.load() / 1000.0f);
    voice->setPitchList (scalePitchList);

    const int numFrames = out.getNumSamples();
    if (offset < numFrames)
    {
        // A view onto the same channel memory, not a copy: offset 300 in a 512-frame block leaves
        // 212 frames. The pool has already rendered this block, so the voice adds its sound once.
        juce::AudioBuffer<float> fromOffset (out.getArrayOfWritePointers(), out.getNumChannels(), offset, numFrames - offset);
        voice->renderNextBlock (fromOffset);
    }

    // A particle shorter than the rest of the block has already ended.
    if (voice->isActive())
    {
        // Keeps the counts true for the block's remaining emissions.
        ++rowParticles[(size_t) row];
        --freeVoices;
    }
}

void EmitterEngine::countParticles() noexcept
{
    rowParticles.fill (0);
    freeVoices = 0;
    fadedForRoom = false;

    for (int i = 0; i < VoicePool::numVoices; ++i)
    {
        const auto& voice = pool.getVoice (i);
        // An active voice whose tag is no valid row is neither free nor charged to a row's limit.
        if (! voice.isActive())
            ++freeVoices;
        else if (const int tag = voice.getTag(); isValidRow (tag))
            ++rowParticles[(size_t) tag];
    }
}
