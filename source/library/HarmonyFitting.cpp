/*
 * Finds the semitone shifts that put each pitch class of a sample within 0.005 of a harmony pitch,
 * ranks them, and moves played notes onto a scale. gatherCandidates derives the shifts and FitTest
 * checks them; a sink decides whether they land in a fixed buffer or a growing vector. The
 * choosing and stepping functions then work by index on the sorted list. The note functions use
 * 12-bit masks and integers, and quantiseNoteToPitches reduces fractional pitches to such a mask
 * and adds the fraction back at the end. The only thing kept between calls is the scale table,
 * built on first use.
 */
#include "library/HarmonyFitting.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Both the largest miss that still counts as a fit and the smallest gap between two candidates
// that are kept apart.
constexpr double matchTolerance = 0.005;
constexpr double integerTolerance = 0.005;
constexpr double windowAllowance = 0.005;
constexpr double scoreTieTolerance = 1e-9;
constexpr double zeroOffsetTolerance = 1e-9;

// The remainder of a negative value is negative, hence the added 12: -1 gives -1 + 12 = 11.
int mod12 (long long value) noexcept { return (int) (((value % 12) + 12) % 12); }

// Rounds towards minus infinity where plain division rounds towards zero: -1 / 7 is 0 with a
// remainder, the signs differ, so the result is -1. The divisor must not be 0.
int floorDiv (int value, int divisor) noexcept
{
    const auto q = value / divisor;
    return (value % divisor != 0 && ((value < 0) != (divisor < 0))) ? q - 1 : q;
}

int saturateToInt (long long value) noexcept
{
    return (int) std::clamp (value, (long long) std::numeric_limits<int>::min(),
                             (long long) std::numeric_limits<int>::max());
}

bool maskHolds (uint32_t mask, int pitchClass) noexcept { return (mask >> pitchClass) & 1u; }

// |a - b| modulo 12, exactly as std::fmod gives it; the few subtractions for distances below four
// octaves are exact and cheaper than fmod.
double distanceModOctave (double a, double b) noexcept
{
    auto c = std::abs (a - b);
    // An infinite distance would never leave the loop below. fmod turns it into NaN, which then
    // fails the tolerance comparison in fits.
    if (c >= 48.0 || ! std::isfinite (c))
        return std::fmod (c, 12.0);
    while (c >= 12.0)
        c -= 12.0;
    return c;
}

// Within these bounds whole-number pitches and shifts add up exactly in doubles.
constexpr double largestWholePitch = 1 << 30;

// A whole number within the bounds; -0 is left out, its sign would show in the transpositions.
bool isWholePitch (double value) noexcept
{
    // The bound comes first: it turns away NaN and values too large for the cast to long long.
    return std::abs (value) <= largestWholePitch && value == (double) (long long) value
        && ! (value == 0.0 && std::signbit (value));
}

// Tests one sample against one harmony for many shifts: every sample pitch class, moved by the
// shift, lands within the tolerance of a harmony pitch. When the pitches and the shift are whole
// numbers that is exact pitch-class containment, tested on 12-bit masks.
class FitTest
{
public:
    // Keeps references to both vectors, so they must outlive the object. The masks are filled only
    // for whole numbers and stay 0 otherwise, when fits compares pitch by pitch. An empty harmony
    // counts as whole, and its mask of 0 then rejects any sample that has pitch classes.
    FitTest (const std::vector<int>& samplePitchClasses, const HarmonyPitches& harmonyPitches) noexcept
        : sample (samplePitchClasses), harmony (harmonyPitches)
    {
        wholeNumbers = std::all_of (harmony.begin(), harmony.end(), isWholePitch)
                    && std::all_of (sample.begin(), sample.end(), isWholePitch);
        if (! wholeNumbers)
            return;

        for (auto h : harmony)
            harmonyMask |= 1u << mod12 ((long long) h);
        for (auto s : sample)
            sampleMask |= 1u << mod12 ((long long) s);
    }

    bool fits (double shift) const noexcept
    {
        if (wholeNumbers && isWholePitch (shift))
            return fitsMovedBy (mod12 ((long long) shift));

        for (auto s : sample)
        {
            const auto moved = (double) s + shift;
            const auto matches = [moved] (double h)
            {
                const auto c = distanceModOctave (h, moved);
                // Measures the shorter way round the octave: pitches 11.998 apart are 0.002 from
                // each other and match.
                return (c <= 6.0 ? c : 12.0 - c) < matchTolerance;
            };
            if (std::none_of (harmony.begin(), harmony.end(), matches))
                return false;
        }
        return true;
    }

    // True when the pitches and the offset are whole numbers and the window [lo, top] is small
    // enough that the candidates of every harmony pitch fit in a buffer: then the fitting
    // candidates are exactly the whole numbers of the window that fit.
    bool coversWholeWindow (double offset, double lo, double top) const noexcept
    {
        // The comparisons are negated so that a NaN bound is refused as well.
        if (! wholeNumbers || ! isWholePitch (offset) || ! (std::abs (lo) <= largestWholePitch)
            || ! (std::abs (top) <= largestWholePitch) || top < lo)
            return false;

        // An upper bound on how often one harmony pitch can recur in the window. For -9 to 5.005
        // it is floor (14.005 / 12) + 1 = 2, so up to 128 harmony pitches pass. With a non-empty
        // sample, each fitting shift puts its first pitch class on a harmony pitch, so the fits
        // cannot outnumber pitches times octaves.
        const auto octaves = std::floor ((top - lo) / 12.0) + 1.0;
        return (double) harmony.size() * octaves <= (double) maxTranspositionCandidates;
    }

    // With coversWholeWindow (offset 0) and a small window about 0: the preferred fitting whole
    // transposition of [lo, top], trying 0, -1, 1, -2, 2, ... (transpositionScore order).
    std::optional<double> preferredWholeTransposition (double lo, double top) const noexcept
    {
        const auto first = (int) std::ceil (lo), last = (int) std::floor (top);
        // The loop runs as far as the longer side of the window, so each shift is checked against
        // both ends: with -9 to 5 it reaches k = 9, and 6 to 9 are turned down here.
        const auto inWindowAndFits = [&] (int t) { return t >= first && t <= last && fitsMovedBy (mod12 (t)); };

        // Down k scores k and up k scores k + 0.5, so this order visits rising scores and the
        // first fit is the preferred one.
        for (int k = 0; k <= std::max (-first, last); ++k)
        {
            // Negated as an int, so k = 0 gives 0.0 and not -0.0.
            if (inWindowAndFits (-k))
                return (double) -k;
            if (k > 0 && inWindowAndFits (k))
                return (double) k;
        }
        return std::nullopt;
    }

private:
    // Whole numbers only: the sample's pitch classes moved up by r (0..11) all lie in the harmony.
    bool fitsMovedBy (int r) const noexcept
    {
        // Rotates the 12 bits: with r = 3, pitch class 10 goes to bit 13, which is cut off, and
        // comes back through the right shift by 9 as bit 1. With r = 0 the right shift by 12
        // leaves nothing, as the mask has no higher bits.
        const auto moved = ((sampleMask << r) | (sampleMask >> (12 - r))) & 0xfffu;
        return (moved & ~harmonyMask) == 0;
    }

    const std::vector<int>& sample;
    const HarmonyPitches& harmony;
    bool wholeNumbers = false;
    uint32_t harmonyMask = 0, sampleMask = 0;
};

// Fixed room of the audio-thread forms.
struct BufferSink
{
    double* values;
    int capacity, count = 0;
    bool full() const noexcept { return count >= capacity; }
    // Has no bounds check: the caller asks full() first or, like the whole-number branch of
    // gatherCandidates, knows the count beforehand.
    void add (double v) noexcept { values[count++] = v; }
};

// Unlimited room of findFittingTranspositions.
struct VectorSink
{
    std::vector<double>& values;
    int count = 0;
    bool full() const noexcept { return false; }
    void add (double v) { values.push_back (v); ++count; }
};

// Sorts values[0, count) and keeps each only when 0.005 or more above the last one kept.
int sortAndDropNearDuplicates (double* values, int count) noexcept
{
    std::sort (values, values + count);
    // Compares with the last value kept, not with the direct neighbour: 0, 0.004, 0.008 leaves 0
    // and 0.008. Writing in place works because kept never overtakes i.
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (kept == 0 || values[i] - values[kept - 1] >= matchTolerance)
            values[kept++] = values[i];
    return kept;
}

// A fitting shift has to put the first sample pitch class on some harmony pitch, so it is enough
// to try that distance for each harmony pitch in each octave of the window and let FitTest check
// the remaining pitch classes. The general path delivers values grouped by harmony pitch, unsorted
// and possibly repeated; callers sort them.
template <typename Sink>
void gatherCandidates (const std::vector<int>& sample, const HarmonyPitches& harmony,
                       double offset, double lo, double hi, Sink& sink)
{
    const auto top = hi + windowAllowance;

    if (sample.empty())
    {
        // With nothing to fit, each whole number is a candidate: -9 to 5 gives 15 values, already
        // ascending. The allowance below lo keeps a bound such as -8.999 from losing -9.
        for (auto t = std::ceil (lo - windowAllowance); t <= top && ! sink.full(); t += 1.0)
            sink.add (t);
        return;
    }

    const FitTest fitTest (sample, harmony);
    // Needs no full() check inside, since coversWholeWindow has already limited the number of fits
    // to the buffer size.
    if (fitTest.coversWholeWindow (offset, lo, top))
    {
        for (auto t = std::ceil (lo) + 0.0; t <= top; t += 1.0) // + 0.0: no -0 from ceil
            if (fitTest.fits (offset + t))
                sink.add (t);
        return;
    }

    const auto anchor = (double) sample.front() + offset;

    for (auto h : harmony)
    {
        auto t = h - anchor;
        // Moves t by whole octaves to its lowest place at or above lo: with lo = -9, t = 7 has
        // floor (16 / 12) = 1 and becomes -5. The loop below then climbs from there.
        t -= 12.0 * std::floor ((t - lo) / 12.0);

        if (! std::isfinite (t) || t < lo - 12.0) // only for absurd, non-finite or huge inputs
            continue;

        // One candidate per octave; the step limit only matters for absurd windows (an infinite
        // hi, or an octave count beyond what any buffer could hold).
        for (int step = 0; t <= top && ! sink.full() && step < maxTranspositionCandidates; ++step, t += 12.0)
        {
            // Removes rounding noise, so that equal shifts reached from different harmony pitches
            // become the same number and whole shifts can take the mask test in fits. The snapped
            // value also carries on into the next octave.
            if (std::abs (t - std::round (t)) < integerTolerance)
                t = std::round (t);
            if (fitTest.fits (offset + t))
                sink.add (t);
        }
    }
}

int collectInto (const std::vector<int>& sample, const HarmonyPitches& harmony,
                 double offset, double lo, double hi, double* out, int capacity) noexcept
{
    BufferSink sink { out, capacity };
    gatherCandidates (sample, harmony, offset, lo, hi, sink);
    // The list for an empty sample is ascending whole numbers already, so only the other case
    // needs sorting.
    return sample.empty() ? sink.count : sortAndDropNearDuplicates (out, sink.count);
}

// Root-0 row of each scale family: the scale and, for every pitch class, where it is corrected to.
struct ScaleFamily
{
    std::array<int, 12> targetAtRoot0;
    // How many roots give different masks. The octatonic scale moved up 3 semitones is itself
    // again, so only roots 0, 1 and 2 get a row.
    int distinctRoots;
};

constexpr int notInScale = -1;

// Members map to themselves (notInScale marks them here and is replaced by the pitch class).
constexpr std::array<ScaleFamily, 7> scaleFamilies {{
    { { notInScale, 0, notInScale, 2, notInScale, 4, notInScale, notInScale, 7, notInScale, notInScale, 10 }, 12 }, // acoustic 0 2 4 6 7 9 10
    { { notInScale, 0, notInScale, 2, notInScale, notInScale, 5, notInScale, 7, notInScale, 9, notInScale }, 12 },  // diatonic 0 2 4 5 7 9 11
    { { notInScale, 0, notInScale, 4, notInScale, notInScale, 5, notInScale, notInScale, 8, 11, notInScale }, 12 }, // harmonic major 0 2 4 5 7 8 11
    { { notInScale, 0, notInScale, notInScale, 3, notInScale, 5, notInScale, notInScale, 8, 11, notInScale }, 12 }, // harmonic minor 0 2 3 5 7 8 11
    { { notInScale, notInScale, 3, notInScale, notInScale, 6, notInScale, notInScale, 9, notInScale, notInScale, 0 }, 3 }, // octatonic 0 1 3 4 6 7 9 10
    { { notInScale, notInScale, 1, 4, notInScale, notInScale, 5, 8, notInScale, notInScale, 9, 0 }, 4 },            // hexatonic 0 1 4 5 8 9
    { { notInScale, 0, notInScale, 2, notInScale, 4, notInScale, 6, notInScale, 8, notInScale, 10 }, 2 },           // whole tone 0 2 4 6 8 10
}};

constexpr int countRows()
{
    int rows = 0;
    for (const auto& family : scaleFamilies)
        rows += family.distinctRoots;
    return rows;
}
// buildScaleCorrectionTable fills rows without a bounds check, so the families must add up to the
// array size: 4 * 12 + 3 + 4 + 2 = 57.
static_assert (countRows() == numScaleCorrectionRows);

std::array<ScaleCorrectionRow, numScaleCorrectionRows> buildScaleCorrectionTable()
{
    std::array<ScaleCorrectionRow, numScaleCorrectionRows> table {};
    size_t row = 0;

    for (const auto& family : scaleFamilies)
    {
        for (int root = 0; root < family.distinctRoots; ++root)
        {
            auto& r = table[row++];
            for (int pc = 0; pc < 12; ++pc)
                if (family.targetAtRoot0[(size_t) pc] == notInScale)
                    r.mask |= 1 << mod12 (pc + root);

            for (int pc = 0; pc < 12; ++pc)
            {
                // Looks the pitch class up relative to the root, then moves the answer back up.
                // Diatonic on root 2: pitch class 3 is 1 above the root, the root-0 row sends 1 to
                // 0, and 0 + 2 gives 2.
                const auto base = family.targetAtRoot0[(size_t) mod12 (pc - root)];
                r.target[(size_t) pc] = base == notInScale ? pc : mod12 (base + root);
            }
        }
    }

    return table;
}
} // namespace

const std::array<ScaleCorrectionRow, numScaleCorrectionRows>& scaleCorrectionTable()
{
    // Built by the first call; the language guarantees that simultaneous first calls initialise it
    // only once.
    static const auto table = buildScaleCorrectionTable();
    return table;
}

double transpositionScore (double transposition) noexcept
{
    // The extra 0.5 makes down win over an equal move up, but not over a whole semitone less: -2
    // scores 2, 2 scores 2.5 and -3 scores 3.
    return transposition <= 0.0 ? -transposition : transposition + 0.5;
}

int collectTranspositions (const std::vector<int>& samplePitchClasses, const HarmonyPitches& harmony,
                           double offset, double lo, double hi, TranspositionBuffer& out) noexcept
{
    return collectInto (samplePitchClasses, harmony, offset, lo, hi, out.data(), maxTranspositionCandidates);
}

std::vector<double> findFittingTranspositions (const std::vector<int>& samplePitchClasses,
                                               const HarmonyPitches& harmony)
{
    std::vector<double> values;
    VectorSink sink { values };
    gatherCandidates (samplePitchClasses, harmony, 0.0, lowestStandardTransposition,
                      highestStandardTransposition, sink);

    if (! samplePitchClasses.empty())
        values.resize ((size_t) sortAndDropNearDuplicates (values.data(), (int) values.size()));

    return values;
}

int indexOfPreferredTransposition (const double* values, int count) noexcept
{
    if (count <= 0)
        return -1;

    int best = 0;
    // A later value must be better by more than the tolerance. In an ascending list, -2.5 and 2
    // both score 2.5 and the lower one, -2.5, stays.
    for (int i = 1; i < count; ++i)
        if (transpositionScore (values[i]) < transpositionScore (values[best]) - scoreTieTolerance)
            best = i;

    return best;
}

std::optional<double> chooseFittingTransposition (const std::vector<int>& samplePitchClasses,
                                                  const HarmonyPitches& harmony)
{
    const auto candidates = findFittingTranspositions (samplePitchClasses, harmony);
    const auto best = indexOfPreferredTransposition (candidates.data(), (int) candidates.size());
    return best < 0 ? std::nullopt : std::optional<double> (candidates[(size_t) best]);
}

std::optional<double> chooseFittingTransposition (const std::vector<int>& samplePitchClasses,
                                                  const HarmonyPitches& harmony,
                                                  TranspositionBuffer& scratch) noexcept
{
    const FitTest fitTest (samplePitchClasses, harmony);
    const auto top = highestStandardTransposition + windowAllowance;
    // For whole numbers the shifts are tried in score order without building a list, and scratch
    // is left untouched.
    if (! samplePitchClasses.empty() && fitTest.coversWholeWindow (0.0, lowestStandardTransposition, top))
        return fitTest.preferredWholeTransposition (lowestStandardTransposition, top);

    const auto count = collectTranspositions (samplePitchClasses, harmony, 0.0, lowestStandardTransposition,
                                              highestStandardTransposition, scratch);
    const auto best = indexOfPreferredTransposition (scratch.data(), count);
    return best < 0 ? std::nullopt : std::optional<double> (scratch[(size_t) best]);
}

std::optional<double> stepFittingTransposition (const std::vector<int>& samplePitchClasses,
                                                const HarmonyPitches& harmony, int steps,
                                                double lo, double hi) noexcept
{
    TranspositionBuffer candidates;
    const auto count = collectTranspositions (samplePitchClasses, harmony, 0.0, lo, hi, candidates);
    if (count == 0)
        return std::nullopt;

    // Steps are counted from the preferred shift of the standard window, even when lo and hi reach
    // further. From -14, -2, 10 the window holds only -2 at index 1; one step up gives 10, and
    // five steps up still give 10.
    int windowStart = 0;
    while (windowStart < count && candidates[(size_t) windowStart] < lowestStandardTransposition - windowAllowance)
        ++windowStart;

    int windowEnd = windowStart;
    while (windowEnd < count && candidates[(size_t) windowEnd] <= highestStandardTransposition + windowAllowance)
        ++windowEnd;

    // The search returns an index relative to the window, so windowStart is added back. If no
    // candidate lies in the standard window, the whole list is ranked instead.
    const auto preferred = windowEnd > windowStart
                         ? windowStart + indexOfPreferredTransposition (candidates.data() + windowStart, windowEnd - windowStart)
                         : indexOfPreferredTransposition (candidates.data(), count);

    // Added as long long so that a huge step count cannot overflow before the clamp; count is at
    // least 1 here, so the clamp range is valid.
    const auto index = std::clamp ((long long) preferred + steps, 0LL, (long long) count - 1);
    return candidates[(size_t) index];
}

std::optional<double> stepTransposition (const std::vector<int>& samplePitchClasses,
                                         const HarmonyPitches& harmony, int stepsA,
                                         const HarmonyPitches* secondHarmony, int stepsB,
                                         double lo, double hi) noexcept
{
    if (secondHarmony == nullptr)
    {
        // With one harmony both step counts act on the same list, so they are summed, limited to
        // 36 either way.
        const auto steps = (int) std::clamp ((long long) stepsA + stepsB, -36LL, 36LL);
        return stepFittingTransposition (samplePitchClasses, harmony, steps, lo, hi);
    }

    const auto r = stepFittingTransposition (samplePitchClasses, harmony, stepsA, lo, hi);
    if (! r.has_value() || stepsB == 0)
        return r;

    // From here the start is the shift already reached, not the preferred one of the second
    // harmony. It need not be in the second list itself, so the nearest entry in the direction of
    // travel counts as the first step.
    TranspositionBuffer second;
    const auto n = collectTranspositions (samplePitchClasses, *secondHarmony, 0.0, lo, hi, second);

    if (stepsB < 0)
    {
        int below = -1;
        // The list ascends, so the last match is the nearest shift below *r. Shifts within the
        // tolerance of *r count as the same and are passed over.
        for (int i = 0; i < n; ++i)
            if (second[(size_t) i] < *r - matchTolerance)
                below = i;

        if (below < 0)
            return r;

        // One step down is the entry at below itself, hence the + 1: -1 gives below, -2 the one
        // before, and further steps stop at index 0.
        return second[(size_t) std::max ((long long) below + stepsB + 1, 0LL)];
    }

    for (int i = 0; i < n; ++i)
        if (second[(size_t) i] > *r + matchTolerance)
            return second[(size_t) std::min ((long long) i + stepsB - 1, (long long) n - 1)];

    return r;
}

int shortestMoveToPitchClass (int note, int pitchClass, int targetPitchClass) noexcept
{
    const auto up = mod12 (targetPitchClass - pitchClass);
    if (up == 0)
        return note;
    // Note 60 to pitch class 7 is 7 up or 5 down, so it becomes 55; to pitch class 6 both ways are
    // 6 and it becomes 54.
    return up < 12 - up ? note + up : note - (12 - up);
}

int moveToNearestInMask (int note, uint32_t mask) noexcept
{
    const auto pc = mod12 (note);
    if (maskHolds (mask, pc))
        return note;

    // 13 is more than any distance on the circle, so the first member found is taken. The strict
    // comparison below then keeps the lower pitch class on a tie: note 61 between members 0 and 2
    // goes to 60.
    int chosen = -1, chosenDistance = 13;
    for (int i = 0; i < 12; ++i)
    {
        if (! maskHolds (mask, i))
            continue;
        // Measured both ways round, so pitch class 11 is 1 away from 0 and note 71 can go up to
        // 72.
        const auto distance = std::min (mod12 (i - pc), mod12 (pc - i));
        if (distance < chosenDistance)
        {
            chosen = i;
            chosenDistance = distance;
        }
    }

    return chosen < 0 ? note : shortestMoveToPitchClass (note, pc, chosen);
}

int scaleDegreeToNote (int degree, uint32_t mask) noexcept
{
    std::array<int, 12> pitchClasses {};
    int count = 0;
    for (int pc = 0; pc < 12; ++pc)
        if (maskHolds (mask, pc))
            pitchClasses[(size_t) count++] = pc;

    // Also keeps floorDiv below from dividing by zero.
    if (count == 0)
        return -1;

    // Rounding down keeps index within 0 to count - 1 for negative degrees: with the seven notes
    // of C major, degree -1 gives octave -1 and index 6, so 60 - 12 + 11 = 59.
    const auto octave = floorDiv (degree, count);
    const auto index = degree - octave * count;
    return saturateToInt (60LL + 12LL * octave + pitchClasses[(size_t) index]);
}

int quantiseNoteToMask (int note, int correctionMode, uint32_t mask, bool skipTable) noexcept
{
    // This returns before the range handling at the end, so the note comes back exactly as given.
    if (correctionMode == correctionOff || (mask & 0xffffu) == 0)
        return note;

    const auto pc = mod12 (note);
    int result;

    switch (correctionMode)
    {
        case correctionFilter:
            result = maskHolds (mask, pc) ? note : -1;
            break;

        case correctionStackChromatic:
            // Each key counts as one scale step from note 60: with a C major mask, key 61 is
            // degree 1 and plays 62.
            result = scaleDegreeToNote (saturateToInt ((long long) note - 60), mask);
            break;

        case correctionStackWhite:
        {
            const auto white = whiteKeyIndex[(size_t) pc];
            if (white < 0)
                return -1;
            // Numbers the white keys seven to the octave. Key 64 is 2 + 7 * 5 = 37, and taking off
            // the 35 of note 60 leaves degree 2, the third note of the mask.
            const auto degree = (long long) white + 7LL * floorDiv (note, 12);
            if (degree < 0)
                return -1;
            result = scaleDegreeToNote (saturateToInt (degree - 35), mask);
            break;
        }

        // Corrective mode and unknown numbers. A mask equal to a table row uses that row, which
        // can differ from the nearest member: in harmonic major on root 0 the table moves 63 to
        // 64, while the nearest search breaks the tie downwards to 62.
        default:
        {
            const ScaleCorrectionRow* row = nullptr;
            if (! skipTable)
                for (const auto& candidate : scaleCorrectionTable())
                    if ((uint32_t) candidate.mask == (mask & 0xffffu))
                    {
                        row = &candidate;
                        break;
                    }

            result = row != nullptr ? shortestMoveToPitchClass (note, pc, row->target[(size_t) pc])
                                    : moveToNearestInMask (note, mask);
            break;
        }
    }

    if (result < 0)
        return -1;
    if (result <= 127)
        return result;
    // A scale degree above the MIDI range has no key of its own and is dropped.
    if (correctionMode == correctionStackChromatic || correctionMode == correctionStackWhite)
        return -1;
    // An octave down keeps the pitch class: 127 corrected up to 128 becomes 116. Correction raises
    // a note by at most 5, so one octave is enough for any note up to 127.
    return result - 12;
}

std::optional<double> quantiseNoteToPitches (int note, int correctionMode, const HarmonyPitches& harmony,
                                             bool skipTable) noexcept
{
    if (correctionMode == correctionOff || harmony.empty())
        return (double) note;

    uint32_t mask = 0;
    std::array<double, 12> offsets {};
    std::array<double, 12> deviations;
    deviations.fill (1e9);

    for (auto h : harmony)
    {
        // Folds the pitch into one octave. A tiny negative pitch can round to exactly 12, so the
        // check below admits 12, and mod12 then files it under pitch class 0.
        const auto e = h - 12.0 * std::floor (h / 12.0);
        if (! (e >= 0.0 && e <= 12.0)) // non-finite or absurdly large pitches
            continue;

        const auto n = (int) std::floor (e + 0.5);
        const auto pc = (size_t) mod12 (n);
        const auto deviation = std::abs (e - n);

        // When several pitches round to the same pitch class, the one closest to the whole number
        // supplies the offset: of 4.1 and 3.95 the second wins with -0.05. Equal deviations keep
        // the earlier pitch.
        if (deviation < deviations[pc])
        {
            deviations[pc] = deviation;
            mask |= 1u << pc;
            offsets[pc] = deviation < zeroOffsetTolerance ? 0.0 : e - n;
        }
    }

    const auto q = quantiseNoteToMask (note, correctionMode, mask, skipTable);
    if (q < 0)
        return std::nullopt;
    // The offset belongs to the corrected note, not the played one: with a harmony pitch of 3.95,
    // a result of 64 becomes 63.95. If no pitch was usable, the mask is 0 and the note returns
    // unchanged.
    return q + offsets[(size_t) mod12 (q)];
}
