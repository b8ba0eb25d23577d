/*
 * Works out a key, and where possible a tuning, for each sample by weighing the numbers and notes
 * in the names against the measured audio of the whole folder. The steps run in a fixed order over
 * two lists that share their indices: the clues and the results. The number rule comes first
 * because it rewrites the note fields of the clues, which the octave convention and the note keys
 * then read. Samples still without a note are handled as variants or as a chromatic run, and
 * tunings come last because they group samples by their final keys.
 */
#include "library/NumberInference.h"

#include <algorithm>
#include <array>
#include <map>

namespace KeyMapping
{
namespace
{
constexpr int maxTokenPosition = 7;

// Returns the first number at that position, or null. The pointer leads into the clue's own list,
// so it holds only while that list is unchanged.
const NumericToken* tokenAt (const NameClues& c, int position)
{
    for (const auto& t : c.numbers)
        if (t.positionFromEnd == position)
            return &t;
    return nullptr;
}

// A note in the name wins over the sample's single pitch class; -1 means neither is known.
int knownPitchClass (const NameClues& c)
{
    return c.notePitchClass >= 0 ? c.notePitchClass : c.singlePitchClass;
}

bool measured (const NameClues& c) { return c.measurement.valid; }

// Kind 2 when the key is the sample's measured key, else 3.
void setInferredKey (InferredNote& result, const NameClues& c, int key)
{
    result.key = key;
    result.kind = (measured (c) && key == c.measurement.key) ? 2 : 3;
}

// The best position and offset are filled in even when they fit badly, so `explains` must be
// checked before they are used.
struct NumberRule
{
    int position = 0, offset = 0;
    bool explains = false;
};

// Step 1: the token position and offset whose numbers name the known pitch classes best.
NumberRule findNumberRule (const std::vector<NameClues>& clues)
{
    int known = 0;
    for (const auto& c : clues)
        if (knownPitchClass (c) >= 0)
            ++known;

    NumberRule rule;
    int bestScore = -1;
    for (int p = 0; p <= maxTokenPosition; ++p)
    {
        for (int o = 0; o < 12; ++o)
        {
            int score = 0;
            for (const auto& c : clues)
            {
                const int pc = knownPitchClass (c);
                const auto* t = pc >= 0 ? tokenAt (c, p) : nullptr;
                // For example, the number 1 on a sample known to be pitch class 4 votes for offset
                // 3, since (1 + 3) % 12 = 4.
                if (t != nullptr && (t->value + o) % 12 == pc)
                    ++score;
            }
            // Only a strictly better score replaces the rule, so a tie keeps the lower position,
            // then the lower offset.
            if (score > bestScore)
            {
                bestScore = score;
                rule.position = p;
                rule.offset = o;
            }
        }
    }
    // Needs three known samples and nine tenths of them matching: all 3 of 3, or 9 of 10. Samples
    // with no number at this position count as misses.
    rule.explains = known >= 3 && bestScore >= 0.9 * known;
    return rule;
}

// Step 2: notes from the numbers, where they agree with what is known or the audio confirms them.
void applyNumberRule (std::vector<NameClues>& clues, std::vector<InferredNote>& results, const NumberRule& rule)
{
    for (size_t i = 0; i < clues.size(); ++i)
    {
        auto& c = clues[i];
        // With a shifted rule, a note written in the name stands. With offset 0 the number may
        // still replace it below.
        if (c.notePitchClass >= 0 && rule.offset != 0)
            continue;
        const auto* t = tokenAt (c, rule.position);
        if (t == nullptr)
            continue;

        // Keeps the octave as well as the pitch class: 61 with offset 0 gives key 61 and class 1.
        // The octave may still be off, which the octave convention settles later.
        const int e = t->value + rule.offset;
        const int f = e % 12;
        const int known = knownPitchClass (c);
        // A sample with nothing known counts as agreeing. One whose known class differs is changed
        // only if its audio has the number's class, and is then marked corrected.
        const bool agrees = known < 0 || known == f;
        const bool confirmed = measured (c) && c.measurement.pitchClass == f;
        if (agrees || confirmed)
        {
            c.notePitchClass = f;
            c.noteKey = e;
            results[i].corrected = ! agrees;
        }
    }
}

struct Convention
{
    int offset = 0, split = 0;
    bool holds = false;

    // With offset 12 and split 3, pitch classes 0 to 2 move up by 24 and the others by 12. A split
    // of 0 moves all of them alike.
    int shiftFor (int pitchClass) const { return offset + (pitchClass < split ? 12 : 0); }
};

// Step 3: the octave offset (and the pitch class from which names count one octave lower) that
// turns note keys into measured keys.
Convention findOctaveConvention (const std::vector<NameClues>& clues)
{
    // Only samples whose note and audio share a pitch class may vote, so a wrong note name cannot
    // distort the octave count.
    std::vector<const NameClues*> agreeing;
    for (const auto& c : clues)
        if (c.notePitchClass >= 0 && measured (c) && c.measurement.pitchClass == c.notePitchClass)
            agreeing.push_back (&c);
    const int m = (int) agreeing.size();

    Convention best;
    int bestHits = -1, bestNear = 0;
    for (int d = -48; d <= 48; d += 12)
    {
        for (int s = 0; s < 12; ++s)
        {
            int hits = 0, nearHits = 0;
            for (const auto* c : agreeing)
            {
                // The shift still needed once the split is taken out. Note key 60 measured as 48
                // gives -12 with split 0, but -24 when its class lies below the split.
                const int diff = c->measurement.key - c->noteKey - (c->notePitchClass < s ? 12 : 0);
                if (diff == d)
                    ++hits;
                else if (std::abs (diff - d) == 12)
                    ++nearHits;
            }
            if (hits > bestHits)
            {
                bestHits = hits;
                bestNear = nearHits;
                best.offset = d;
                best.split = s;
            }
        }
    }
    // Near hits, one octave off, count as votes against. Of 10 agreeing samples, 6 hits and 1 near
    // hit pass (6 >= 5.6), while 6 hits and 2 near hits fail (6 < 6.4). The last test wants hits
    // from at least 40% of the agreeing samples.
    best.holds = m >= 3 && bestHits >= 3 && bestHits >= 0.8 * (bestHits + bestNear) && bestHits >= 0.4 * m;
    return best;
}

// Step 4: keys of the samples that have a note.
void inferNoteKeys (const std::vector<NameClues>& clues, std::vector<InferredNote>& results,
                    const Convention& convention, bool numbersExplain)
{
    for (size_t i = 0; i < clues.size(); ++i)
    {
        const auto& c = clues[i];
        if (c.notePitchClass < 0)
            continue;

        if (convention.holds)
        {
            const int g = c.noteKey + convention.shiftFor (c.notePitchClass);
            const int heard = measured (c) ? c.measurement.pitchClass : c.notePitchClass;
            // Moves to the nearest key of the pitch class heard. With g = 60, class 0 and class 11
            // heard, 71 is 11 too high and folds down to 59. A difference of exactly 6 either way
            // is kept.
            int key = g + (heard - c.notePitchClass);
            if (key - g > 6)
                key -= 12;
            else if (key - g < -6)
                key += 12;
            setInferredKey (results[i], c, key);
            if (heard != c.notePitchClass)
                results[i].corrected = true;
        }
        else if (numbersExplain && c.noteKey >= 0)
        {
            // Without an octave convention, the key is taken as the name gives it, and only when
            // the number rule explains the folder.
            results[i].kind = 1;
            results[i].key = c.noteKey;
        }
    }
}

// Step 5: variants of one base name and pitch class share the median of their measured keys.
void inferVariantKeys (const std::vector<NameClues>& clues, std::vector<InferredNote>& results)
{
    // Groups by base name and pitch class together. Variants with no single pitch class share -1
    // and so form one group per base name.
    std::map<std::pair<std::string, int>, std::vector<int>> measuredKeys;
    auto isUnnamedVariant = [] (const NameClues& c) { return c.notePitchClass < 0 && c.variant; };

    for (const auto& c : clues)
        if (isUnnamedVariant (c) && measured (c))
            measuredKeys[{ c.baseName, c.singlePitchClass }].push_back (c.measurement.key);
    for (auto& [group, keys] : measuredKeys)
        std::sort (keys.begin(), keys.end());

    for (size_t i = 0; i < clues.size(); ++i)
    {
        const auto& c = clues[i];
        if (! isUnnamedVariant (c))
            continue;
        const auto found = measuredKeys.find ({ c.baseName, c.singlePitchClass });
        // An even count takes the upper middle: 48, 50, 60, 62 gives 60. Unmeasured variants get
        // the key too, while a group with no measurement is left without one.
        if (found != measuredKeys.end())
            setInferredKey (results[i], c, found->second[found->second.size() / 2]);
    }
}

// Step 6: single-pitch samples without notes that together fill a run of consecutive keys.
void inferChromaticRun (const std::vector<NameClues>& clues, std::vector<InferredNote>& results)
{
    // Holds indices into clues. The key lists below run parallel to this list, not to clues, so
    // results are reached through list[j].
    std::vector<size_t> list;
    std::array<int, 12> histogram {};
    int measuredCount = 0;
    for (size_t i = 0; i < clues.size(); ++i)
    {
        const auto& c = clues[i];
        if (c.notePitchClass >= 0 || c.variant || c.singlePitchClass < 0)
            continue;
        list.push_back (i);
        ++histogram[(size_t) (c.singlePitchClass % 12)];
        if (measured (c))
            ++measuredCount;
    }

    const int d = (int) list.size();
    if (d == 0)
        return;

    std::vector<int> bestKeys;
    int bestHits = -1;
    // A run needs at least 6 samples, 3 of them measured. The last test limits d to 107, the
    // longest run that fits from 21 to 127.
    if (d >= 6 && measuredCount >= 3 && d + 20 <= 127)
    {
        for (int start = 21; start + d - 1 <= 127; ++start)
        {
            std::array<int, 12> runHistogram {};
            for (int k = start; k < start + d; ++k)
                ++runHistogram[(size_t) (k % 12)];
            // The run must hold each pitch class as often as the samples do: 14 keys from 21 hold
            // classes 9 and 10 twice and the rest once. This also ensures that the free keys
            // cannot run out below. Starts 12 apart match equally, so the measured hits decide the
            // octave.
            if (runHistogram != histogram)
                continue;

            std::vector<int> keys (list.size(), -1);
            int hits = 0;
            for (int pc = 0; pc < 12; ++pc)
            {
                std::vector<int> freeKeys;
                for (int k = start; k < start + d; ++k)
                    if (k % 12 == pc)
                        freeKeys.push_back (k);

                // Measured samples claim their own keys first, so that an unmeasured one cannot
                // take them. With keys 21 and 33 free for class 9, a sample measured at 33 gets 33
                // and the other gets 21.
                for (size_t j = 0; j < list.size(); ++j)
                {
                    const auto& c = clues[list[j]];
                    if (c.singlePitchClass != pc || ! measured (c))
                        continue;
                    const auto free = std::find (freeKeys.begin(), freeKeys.end(), c.measurement.key);
                    if (free != freeKeys.end())
                    {
                        keys[j] = *free;
                        freeKeys.erase (free);
                        ++hits;
                    }
                }
                // The rest take the lowest free keys in list order; a key of -1 marks a sample
                // still unplaced.
                for (size_t j = 0; j < list.size(); ++j)
                {
                    if (clues[list[j]].singlePitchClass != pc || keys[j] >= 0)
                        continue;
                    keys[j] = freeKeys.front();
                    freeKeys.erase (freeKeys.begin());
                }
            }
            if (hits > bestHits)
            {
                bestHits = hits;
                bestKeys = std::move (keys);
            }
        }
    }

    // At least four fifths of the measured samples must sit on their own keys, 8 of 10 for
    // instance. bestHits is still -1 if no run was tried or matched. Without a run, measured
    // samples keep their measured keys and the others get none.
    const bool useRun = bestHits >= 0 && bestHits >= 0.8 * measuredCount;
    for (size_t j = 0; j < list.size(); ++j)
    {
        const auto& c = clues[list[j]];
        if (useRun)
            setInferredKey (results[list[j]], c, bestKeys[j]);
        else if (measured (c))
            setInferredKey (results[list[j]], c, c.measurement.key);
    }
}

// Needs at least one value. It sorts its own copy, so the caller's list keeps its order.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Step 7: the tuning shared by the samples measured on the same key.
void inferTunings (const std::vector<NameClues>& clues, std::vector<InferredNote>& results)
{
    std::map<int, std::vector<double>> centsByKey;
    for (size_t i = 0; i < clues.size(); ++i)
    {
        const auto& c = clues[i];
        const int key = results[i].key;
        // Compares the pitch class only, so a measurement an octave away still counts towards the
        // tuning. Unsteady measurements, with a spread above 12, are left out.
        if (key >= 0 && measured (c) && c.measurement.pitchClass == key % 12 && c.measurement.spread <= 12.0)
            centsByKey[key].push_back (c.measurement.cents);
    }

    for (auto& result : results)
    {
        const auto found = result.key >= 0 ? centsByKey.find (result.key) : centsByKey.end();
        if (found == centsByKey.end())
            continue;
        const auto& cents = found->second;
        const auto [lowest, highest] = std::minmax_element (cents.begin(), cents.end());
        const double m = median (cents);
        // The samples must agree to within 20 cents: -8, 2 and 6 give a tuning of 2, while -8 and
        // 15 give none. Unmeasured samples on the key share the result.
        if (*highest - *lowest <= 20.0 && std::abs (m) <= 50.0)
        {
            result.hasTune = true;
            result.tuneCents = m;
        }
    }
}
} // namespace

// Takes the clues by value, because the number rule overwrites their notes and the caller's must
// not change.
std::vector<InferredNote> inferFromNumbers (std::vector<NameClues> clues)
{
    std::vector<InferredNote> results (clues.size());

    const auto rule = findNumberRule (clues);
    if (rule.explains)
        applyNumberRule (clues, results, rule);

    const auto convention = findOctaveConvention (clues);
    inferNoteKeys (clues, results, convention, rule.explains);

    const bool anyNote = std::any_of (clues.begin(), clues.end(), [] (const NameClues& c) { return c.notePitchClass >= 0; });
    // When names carry notes but neither the numbers nor the octaves make sense of them, the
    // remaining steps are skipped and those results stay empty.
    if (convention.holds || rule.explains || ! anyNote)
    {
        inferVariantKeys (clues, results);
        inferChromaticRun (clues, results);
        inferTunings (clues, results);
    }
    return results;
}
} // namespace KeyMapping
