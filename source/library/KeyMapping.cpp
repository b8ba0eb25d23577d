/*
 * Places the samples of a folder on the MIDI keyboard, then divides samples that share keys by
 * velocity and round robin. buildKeyMapForFolder gathers facts from the library, the folder's
 * files, sample names and audio measurements into SampleInfo records, and buildKeyMap turns those
 * records into zones without touching files or the library. There, findRoot ranks the sources of a
 * root, one of two placement functions sets the key ranges, and velocity layers are assigned
 * before round robins because the latter group by the finished velocity ranges. The per-key lists
 * hold indices into the zone list, so they are rebuilt after the last sort or removal.
 */
#include "library/KeyMapping.h"
#include "library/KeyMapFile.h"
#include "library/NumberInference.h"
#include "library/SampleFolderDescription.h"
#include "library/SampleLibrary.h"
#include "library/SampleNameParser.h"
#include "library/TuningMeasurement.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace KeyMapping
{
namespace
{
// Key at which the sample is placed, rounded half away from zero and kept within 0..127.
int clampedKey (double x)
{
    // The limit is applied before the cast, so a far-off root such as 300.4 becomes 127 and the
    // conversion to int can't overflow.
    return (int) juce::jlimit (0.0, 127.0, std::round (x));
}

struct Root
{
    double key = 0.0;
    int source = 0;
};

// Note name of a sample as a key: pitch class + 12 x octave + shift - middle C octave, with C of
// middleCOctave at 60.
int noteNameKey (int pitchClass, int octave, const MapSettings& settings)
{
    // With the default settings C3 gives 0 + 36 + 0 - 36 + 60 = 60, and A4 gives 9 + 48 - 36 + 60
    // = 81. The result is not limited to 0..127; makeZone does that for the key while the root
    // keeps the full value.
    return pitchClass + 12 * octave + 12 * settings.octaveShift - 12 * settings.middleCOctave + 60;
}

// The first source that applies wins: hand-set root, stored MIDI note, inferred key, note name,
// then pitch class with a stored octave. No value means that the placement function has to choose
// a key itself.
std::optional<Root> findRoot (const SampleInfo& s, const MapSettings& settings)
{
    if (s.hasRoot)
        return Root { s.root, 0 };
    if (s.hasMidiNote)
        return Root { s.midiNote, 1 };
    // An as-is key skips the octave shift; with a shift of 1 an inferred 48 otherwise becomes 60.
    // Hand-set roots and stored MIDI notes above are not shifted either.
    if (s.hasInferredKey)
        return s.inferredKeyAsIs ? Root { (double) s.inferredKey, 7 }
                                 : Root { (double) (s.inferredKey + 12 * settings.octaveShift), 6 };

    const auto classes = pitchClassSet (s.pitchClasses);
    int pc = 0, nameOctave = 0;
    if (parseNoteName (s.name, pc, nameOctave))
    {
        // A stored octave replaces the octave in the name, while the name still supplies the pitch
        // class.
        const int y = noteNameKey (pc, s.hasOctave ? s.octave : nameOctave, settings);
        const int source = s.hasOctave ? 3 : 2;
        if (classes.size() != 1 || classes.front() == pc)
            return Root { (double) y, source };

        // The sample's own pitch class, in the octave nearest to the name's key (lower on a tie).
        const int base = floorDiv (y, 12) * 12 + classes.front();
        // The search starts two octaves below base and moves only when strictly nearer, so ties
        // stay low. For y = 60 and class 11, base is 71 and the result is 59; for class 6, both 54
        // and 66 are 6 away and 54 is kept.
        int best = base - 24;
        for (int j = -1; j <= 2; ++j)
            if (std::abs (base + 12 * j - y) < std::abs (best - y))
                best = base + 12 * j;
        return Root { (double) best, source };
    }

    if (s.hasOctave && ! classes.empty())
        return Root { (double) noteNameKey (classes.front(), s.octave, settings), 3 };

    return std::nullopt;
}

// Here x is the key before tuning. The fractional root carries the tuning, whereas rootKey and the
// placed pitch class come from x alone, so tuning doesn't move a sample to another key.
Zone makeZone (const MapSettings& settings, const SampleInfo& s, int sampleIndex, double x, bool forcePitchClass)
{
    Zone z;
    z.name = s.name;
    // Raising the pitch means lowering the root: x = 60 with +50 cents gives 59.5, so key 60 plays
    // half a semitone higher.
    z.root = x - s.tuneCents / 100.0;
    z.rootKey = clampedKey (x);

    // A manual tuning takes precedence over the measured one, even when it is 0 cents. The
    // measured value has the opposite sign: a sample found 20 cents sharp at 60 gets root 60.2 and
    // is played back lower. The zone's tuneCents stays 0 unless this branch runs, and
    // placeChromatic relies on that.
    if (settings.applyMeasuredTuning && s.hasInferredTune && ! s.hasTune)
    {
        z.tuneCents = s.inferredTuneCents;
        z.root += s.inferredTuneCents / 100.0;
    }

    const int placedPitchClass = clampedKey (x) % 12;
    z.pitchClasses = pitchClassSet (s.pitchClasses);
    // Where an inferred key contradicts a sample's single pitch class, the zone follows the key.
    // Samples with several classes keep them unchanged.
    if (s.hasInferredKey && z.pitchClasses.size() == 1 && z.pitchClasses.front() != placedPitchClass)
        z.pitchClasses.front() = placedPitchClass;
    if (z.pitchClasses.empty() && forcePitchClass)
        z.pitchClasses.push_back (placedPitchClass);

    if (s.hasVelocityRange)
    {
        z.loVel = juce::jmax (s.loVel, 0);
        z.hiVel = juce::jmin (s.hiVel, 127);
        z.manualVelocity = true;
    }

    // The name is parsed even for a manual velocity range, because the token and the round-robin
    // number are still needed; only the source is then reported as 3.
    const auto tag = parseVelocityTag (s.name, s.dynamic);
    z.velocityValue = tag.value;
    z.velocityIsMidi = tag.isMidiVelocity;
    z.velocityToken = tag.token;
    z.velocitySource = s.hasVelocityRange ? 3 : tag.source;
    z.roundRobinIndex = tag.roundRobin;
    z.sampleIndex = sampleIndex;
    return z;
}

struct Placed
{
    size_t index; // into the sorted samples
    int key;
};

// Gives each placed sample a single key. Pitched samples go first so that the unpitched ones can
// be lined up above them. The roots given here affect only a zone's pitch classes, not its key.
void placeChromatic (KeyMap& map, const std::vector<SampleInfo>& sorted, const std::vector<std::optional<Root>>& roots,
                     const MapSettings& settings)
{
    std::array<int, KeyMap::numKeys> uses {};
    std::vector<Placed> placed;

    for (size_t i = 0; i < sorted.size(); ++i)
    {
        const auto& s = sorted[i];
        if (s.exclude || s.pitchClasses.empty())
            continue;

        // A valid chromaticKey is used even if another sample already has that key; the two then
        // share it and are divided into layers or round robins later.
        int key = s.chromaticKey;
        if (key < 0 || key > 127)
        {
            const int c = s.chromaticPitchClass >= 0 ? floorMod (s.chromaticPitchClass, 12) : floorMod (s.pitchClasses.front(), 12);
            std::vector<int> candidates;
            for (int k = c; k <= 127; k += 12)
                candidates.push_back (k);
            // Keys nearest 60 are tried first, and the stable sort leaves the lower of two equally
            // distant keys in front. Class 0 gives 60, 48, 72, 36 and so on. If the whole list is
            // taken, the key nearest 60 is shared.
            std::stable_sort (candidates.begin(), candidates.end(),
                              [] (int a, int b) { return std::abs (a - 60) < std::abs (b - 60); });
            const auto freeKey = std::find_if (candidates.begin(), candidates.end(), [&] (int k) { return uses[(size_t) k] == 0; });
            key = freeKey != candidates.end() ? *freeKey : candidates.front();
        }
        ++uses[(size_t) key];
        placed.push_back ({ i, key });
    }
    map.chromaticByPitch = ! placed.empty();

    int highestUsed = -1;
    for (int k = 0; k < KeyMap::numKeys; ++k)
        if (uses[(size_t) k] != 0)
            highestUsed = k;
    // Unpitched samples start at the base key or just above the highest pitched one, whichever is
    // higher: base 36 with a highest used key of 71 starts at 72. Gaps below are not filled.
    int nextFree = juce::jmax (settings.chromaticBaseKey, highestUsed + 1);

    for (size_t i = 0; i < sorted.size(); ++i)
    {
        if (sorted[i].exclude || ! sorted[i].pitchClasses.empty())
            continue;
        // These samples get no zone and are only counted; their names are not added to
        // unmappedNames here.
        if (nextFree > 127)
            ++map.overCapacityCount;
        else
            placed.push_back ({ i, nextFree++ });
    }

    for (const auto& p : placed)
    {
        const auto& s = sorted[p.index];
        const auto& root = roots[p.index];
        auto z = makeZone (settings, s, (int) p.index, root ? root->key : (double) p.key, root.has_value());
        // makeZone derived the root from the musical key, so it is set again from the key actually
        // assigned. Key 64 with an applied measured tuning of -30 cents gives 63.7.
        z.root = p.key - s.tuneCents / 100.0 + z.tuneCents / 100.0;
        z.rootKey = z.loKey = z.hiKey = p.key;
        z.rootSource = 5;
        // The fallback search runs only when chromaticKey is outside 0..127, so a key found that
        // way can never match it and the flag stays false.
        z.atChromaticKey = p.key == s.chromaticKey;
        map.zones.push_back (std::move (z));
    }

    std::stable_sort (map.zones.begin(), map.zones.end(), [] (const Zone& a, const Zone& b) { return a.loKey < b.loKey; });
}

// Rounds half a sum upwards: 127 gives 64 and 124 gives 62.
int ceilHalf (int sum) { return floorDiv (sum + 1, 2); }

void placeStretched (KeyMap& map, const std::vector<SampleInfo>& sorted, const std::vector<std::optional<Root>>& roots,
                     const MapSettings& settings)
{
    // Samples with a pitch class but no root continue upwards from the root placed before them, so
    // the natural name order matters. The first one starts its search at 48.
    double previous = 48.0;
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        const auto& s = sorted[i];
        if (s.exclude)
            continue;

        if (const auto& root = roots[i])
        {
            map.zones.push_back (makeZone (settings, s, (int) i, root->key, true));
            map.zones.back().rootSource = root->source;
        }
        else if (! s.pitchClasses.empty())
        {
            const int c = floorMod (s.pitchClasses.front(), 12);
            // Picks the lowest key of class c that is not below previous. From 48, class 9 gives
            // 12 x ceil(3.25) + 9 = 57; class 0 after that gives 12 x ceil(4.75) = 60.
            const double x = 12.0 * std::ceil ((previous - c) / 12.0) + c;
            map.zones.push_back (makeZone (settings, s, (int) i, x, true));
            map.zones.back().rootSource = 4;
        }
        else
        {
            map.unmappedNames.push_back (s.name);
            continue;
        }
        previous = map.zones.back().root;
    }

    std::stable_sort (map.zones.begin(), map.zones.end(), [] (const Zone& a, const Zone& b) { return a.root < b.root; });

    // Duplicates are removed so that zones with the same root key get the same range and end up in
    // one group for layering, unless a manual range separates them.
    std::vector<int> rootKeys;
    for (const auto& z : map.zones)
        rootKeys.push_back (z.rootKey);
    std::sort (rootKeys.begin(), rootKeys.end());
    rootKeys.erase (std::unique (rootKeys.begin(), rootKeys.end()), rootKeys.end());

    for (auto& z : map.zones)
    {
        const auto i = (size_t) (std::lower_bound (rootKeys.begin(), rootKeys.end(), z.rootKey) - rootKeys.begin());
        const int k = rootKeys[i];
        // Neighbours meet halfway, and a middle key goes to the upper zone. Root keys 60 and 67
        // with an edge stretch of 12 give 48..63 and 64..79. Using the same boundary for both
        // sides, less one for the lower, leaves neither gap nor overlap.
        z.loKey = i == 0 ? juce::jmax (0, k - settings.edgeStretch) : ceilHalf (rootKeys[i - 1] + k);
        z.hiKey = i + 1 == rootKeys.size() ? juce::jmin (127, k + settings.edgeStretch) : ceilHalf (k + rootKeys[i + 1]) - 1;

        const auto& s = sorted[(size_t) z.sampleIndex];
        // A manual range replaces the computed one for this zone alone. Neighbouring zones keep
        // their boundaries, so ranges may then overlap or leave keys empty.
        if (s.hasKeyRange)
        {
            z.loKey = juce::jlimit (0, 127, s.lo);
            z.hiKey = juce::jlimit (0, 127, s.hi);
        }
    }
}

// Velocity layers of one group of zones sharing a key range.
void assignLayers (std::vector<Zone*>& group)
{
    // One tag that is not a MIDI velocity switches the whole group to the other scale. MIDI-tagged
    // zones then no longer count and are treated like untagged ones, since the two kinds of value
    // can't be ordered together.
    bool allMidi = true;
    for (const auto* z : group)
        if (! z->manualVelocity && z->velocityValue > 0 && ! z->velocityIsMidi)
            allMidi = false;

    auto counts = [allMidi] (const Zone& z) { return ! z.manualVelocity && z.velocityValue > 0 && z.velocityIsMidi == allMidi; };

    std::vector<int> values;
    for (const auto* z : group)
        if (counts (*z))
            values.push_back (z->velocityValue);
    std::sort (values.begin(), values.end());
    values.erase (std::unique (values.begin(), values.end()), values.end());

    const int n = (int) values.size();
    // With fewer than two distinct values there is nothing to divide, so zones keep the range
    // makeZone gave them and remain a single layer.
    if (n < 2)
        return;

    const int layers = juce::jmin (n, 8);
    std::vector<int> upper ((size_t) layers, 127);
    // Up to eight MIDI values split at their midpoints: 40, 80 and 127 give upper limits 60, 103
    // and 127. Otherwise the range is divided evenly, three layers ending at 42, 85 and 127. The
    // last entry keeps its initial 127, so the top velocity is covered.
    for (int k = 1; k < layers; ++k)
        upper[(size_t) k - 1] = (allMidi && n <= 8) ? floorDiv (values[(size_t) k - 1] + values[(size_t) k], 2)
                                                    : (int) std::floor (127.0 * k / layers + 0.5);

    for (auto* z : group)
    {
        if (z->manualVelocity)
            continue;
        // Zones whose value doesn't count go to the middle layer, the lower of the two middle ones
        // when the number is even: index 1 of 4.
        int idx = (layers - 1) / 2;
        if (counts (*z))
        {
            const auto pos = (int) (std::lower_bound (values.begin(), values.end(), z->velocityValue) - values.begin());
            // With at most eight values this is simply the position. Ten values share eight
            // layers, so positions 0 and 1 both fall into layer 0 and position 9 into layer 7.
            idx = layers * pos / n;
        }
        z->layerIndex = idx;
        z->layerCount = layers;
        z->loVel = idx == 0 ? 0 : upper[(size_t) idx - 1] + 1;
        z->hiVel = upper[(size_t) idx];
    }
}

// Round-robin ranks among the zones of one group with equal velocity ranges.
void assignRoundRobins (std::vector<Zone*>& group)
{
    std::map<std::pair<int, int>, std::vector<Zone*>> sets;
    for (auto* z : group)
        sets[{ z->loVel, z->hiVel }].push_back (z);

    for (auto& [range, members] : sets)
    {
        // Unnumbered zones rank as 1000 and so come after those with lower numbers; equal numbers
        // are ordered by sample index. Indices 2, none and 1 get positions 1, 2 and 0.
        auto rank = [] (const Zone* z) { return std::make_pair (z->roundRobinIndex <= 0 ? 1000 : z->roundRobinIndex, z->sampleIndex); };
        std::stable_sort (members.begin(), members.end(), [&] (const Zone* a, const Zone* b) { return rank (a) < rank (b); });
        for (size_t i = 0; i < members.size(); ++i)
        {
            members[i]->roundRobinPosition = (int) i; // ranks are distinct: one zone per sample
            members[i]->roundRobinCount = (int) members.size();
        }
    }
}

void assignLayersAndRoundRobins (KeyMap& map)
{
    // Zones belong together only when root key and both range ends match exactly. The groups hold
    // pointers into map.zones, so that vector must not be resized or sorted until the loops below
    // are done.
    std::map<std::tuple<int, int, int>, size_t> groupOf;
    std::vector<std::vector<Zone*>> groups;
    for (auto& z : map.zones)
    {
        const auto key = std::make_tuple (z.rootKey, z.loKey, z.hiKey);
        const auto [it, isNew] = groupOf.emplace (key, groups.size());
        if (isNew)
            groups.emplace_back();
        groups[it->second].push_back (&z);
    }

    for (auto& group : groups)
    {
        assignLayers (group);
        assignRoundRobins (group);
    }
}
} // namespace

void KeyMap::rebuildKeyZones()
{
    // Clearing first allows repeated calls, which buildKeyMapForFolder needs after it removes
    // zones.
    for (auto& list : keyZones)
        list.clear();

    const size_t count = juce::jmin (zones.size(), maxZones);
    // Walking the zones in order keeps each key's list ascending. A zone with loKey above hiKey
    // enters no list.
    for (size_t i = 0; i < count; ++i)
        for (int k = juce::jmax (zones[i].loKey, 0); k <= juce::jmin (zones[i].hiKey, 127); ++k)
            keyZones[(size_t) k].push_back ((uint16_t) i);
}

KeyMap buildKeyMap (const std::vector<SampleInfo>& samples, const MapSettings& settings)
{
    KeyMap map;

    // The copy leaves the caller's order alone. Zone::sampleIndex and the roots vector both refer
    // to this sorted copy, not to the samples passed in.
    auto sorted = samples;
    std::stable_sort (sorted.begin(), sorted.end(), [] (const SampleInfo& a, const SampleInfo& b) { return naturalLess (a.name, b.name); });

    std::vector<std::optional<Root>> roots (sorted.size());
    int included = 0, rooted = 0;
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        if (sorted[i].exclude)
            continue;
        roots[i] = findRoot (sorted[i], settings);
        ++included;
        if (roots[i])
            ++rooted;
    }

    if (settings.mode == 1 || settings.mode == 2)
        map.mode = settings.mode;
    else
        map.mode = (included == 0 || 5 * rooted < 4 * included) ? 2 : 1;

    if (map.mode == 2)
        placeChromatic (map, sorted, roots, settings);
    else
        placeStretched (map, sorted, roots, settings);

    // Has to come before the sort below, which uses the velocity ranges and round-robin positions
    // set here and would also invalidate the group pointers.
    assignLayersAndRoundRobins (map);

    std::stable_sort (map.zones.begin(), map.zones.end(), [] (const Zone& a, const Zone& b)
                      {
                          return std::tie (a.root, a.loVel, a.roundRobinPosition) < std::tie (b.root, b.loVel, b.roundRobinPosition);
                      });

    // The zones are sorted by root, so the ones cut off are those with the highest roots.
    if (map.zones.size() > KeyMap::maxZones)
    {
        for (auto z = map.zones.begin() + (std::ptrdiff_t) KeyMap::maxZones; z != map.zones.end(); ++z)
            map.unmappedNames.push_back (z->name);
        map.zones.resize (KeyMap::maxZones);
    }

    map.rebuildKeyZones();
    return map;
}

namespace
{
// Settings from the key-map file, then the caller's mode and shift; ranges clamped last.
MapSettings folderSettings (const juce::var& keyMap, int mode, int octaveShift, bool applyMeasuredTuning)
{
    // Later steps override earlier ones: defaults, file, caller. A mode of 0 leaves the file's
    // choice in place, while the octave shifts add up. The limits guarantee the ranges buildKeyMap
    // requires.
    MapSettings settings;
    applyKeyMapSettings (keyMap, settings);
    if (mode != 0)
        settings.mode = mode;
    settings.octaveShift += octaveShift;
    settings.chromaticBaseKey = juce::jlimit (0, 127, settings.chromaticBaseKey);
    settings.edgeStretch = juce::jlimit (0, 127, settings.edgeStretch);
    settings.applyMeasuredTuning = applyMeasuredTuning;
    return settings;
}

// The name's note, pitch classes, numbers and a first measurement with the pitch classes the sample
// or its name suggests.
NameClues nameClues (const SampleInfo& s, bool variant, const LibrarySample* sample, const juce::String& folderKey)
{
    NameClues clues;
    int pc = 0, octave = 0;
    if (parseNoteName (s.name, pc, octave))
    {
        clues.notePitchClass = pc;
        // Uses a fixed convention with C3 at 60, the same as noteNameKey under default settings,
        // so these clues don't change with the user's octave settings.
        clues.noteKey = pc + 12 * octave + 24;
    }

    const auto classes = pitchClassSet (s.pitchClasses);
    if (classes.size() == 1)
        clues.singlePitchClass = classes.front();
    clues.numbers = numericTokens (s.name);
    clues.baseName = baseName (s.name);
    clues.variant = variant;

    // The sample's own class comes first, followed by the name's class if it differs: class 9 with
    // a name saying C gives 9, 0. Samples with two or more classes get no candidates here and are
    // measured by measureChromaticKey instead.
    std::vector<int> candidates;
    if (classes.size() == 1)
        candidates.push_back (classes.front());
    if (classes.size() <= 1 && clues.notePitchClass >= 0 && (candidates.empty() || candidates.front() != clues.notePitchClass))
        candidates.push_back (clues.notePitchClass);

    if (! s.exclude && ! candidates.empty() && sample != nullptr)
        clues.measurement = measureTuningCached (*sample, folderKey, juce::String (s.name), candidates);
    return clues;
}

// The lowest valid key among single-candidate measurements of each of the sample's pitch classes.
void measureChromaticKey (SampleInfo& s, const LibrarySample& sample, const juce::String& folderKey)
{
    // Classes are measured one at a time so that each can yield a key of its own. Valid keys 64
    // and then 60 leave 60. If none is valid, chromaticKey stays as it was, normally -1, and
    // placeChromatic searches for a key.
    for (const int pc : pitchClassSet (s.pitchClasses))
    {
        const auto m = measureTuningCached (sample, folderKey, juce::String (s.name), { pc });
        if (m.valid && (s.chromaticKey < 0 || m.key < s.chromaticKey))
        {
            s.chromaticKey = m.key;
            s.chromaticPitchClass = m.pitchClass;
        }
    }
}

bool isPlayable (const LibrarySample* sample, const juce::String& folderKey)
{
    // Names are unique across the library, so a name can lead to a sample first loaded under
    // another folder; the folder key comparison rules that out.
    return sample != nullptr && sample->getNumFrames() > 0 && sample->folderKey == folderKey;
}
} // namespace

std::shared_ptr<const KeyMap> buildKeyMapForFolder (SampleLibrary& library, const juce::File& folder,
                                                    const juce::String& folderKey, int mode, int octaveShift,
                                                    bool applyMeasuredTuning, bool readStoredData,
                                                    const std::map<juce::String, double>* sessionRoots)
{
    const auto descriptionEntries = entriesByName (SampleFolderDescription::readForFolder (folder));
    // Without stored data the key map stays void, so the settings keep their defaults and no
    // per-sample entries are found. The description file is read either way.
    const auto keyMap = readStoredData ? readJsonFile (folder.getChildFile (keyMapFileName)) : juce::var();
    const auto settings = folderSettings (keyMap, mode, octaveShift, applyMeasuredTuning);
    const auto keyMapEntries = entriesByName (jsonProperty (keyMap, "samples"));

    const auto libraryNames = library.getSampleNamesInFolder (folderKey);
    std::vector<SampleInfo> samples;
    // Runs parallel to samples. Both are filled only after the null check, so one index fits both,
    // as well as the variants, clues and inferred results below.
    std::vector<const LibrarySample*> librarySamples;
    for (const auto& name : libraryNames)
    {
        const auto* sample = library.lockedFindSample (name);
        if (sample == nullptr)
            continue;

        SampleInfo s;
        s.name = name.toStdString();
        s.pitchClasses = sample->pitchClasses;
        // The order sets the precedence: description entry, key-map entry, then session root, each
        // able to overwrite what came before.
        if (const auto entry = descriptionEntries.find (name); entry != descriptionEntries.end())
            applyDescriptionEntry (entry->second, s, readStoredData);
        if (const auto entry = keyMapEntries.find (name); entry != keyMapEntries.end())
            applyKeyMapEntry (entry->second, s);
        if (sessionRoots != nullptr)
        {
            if (const auto root = sessionRoots->find (name); root != sessionRoots->end())
            {
                s.hasRoot = true;
                s.root = root->second;
            }
        }
        samples.push_back (std::move (s));
        librarySamples.push_back (sample);
    }

    std::vector<std::string> names, dynamics;
    for (const auto& s : samples)
    {
        names.push_back (s.name);
        dynamics.push_back (s.dynamic);
    }
    const auto variants = findVariants (names, dynamics);

    std::vector<NameClues> clues;
    for (size_t i = 0; i < samples.size(); ++i)
        clues.push_back (nameClues (samples[i], variants[i], librarySamples[i], folderKey));

    // Takes the clues of the whole folder at once, so they must be complete before any result is
    // copied back into the samples.
    const auto inferred = inferFromNumbers (clues);
    std::vector<std::string> audioCorrected;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        auto& s = samples[i];
        const auto& result = inferred[i];
        if (result.corrected)
            audioCorrected.push_back (s.name);
        // A negative key or kind 0 counts as no inference. Kind 1 marks a key that findRoot uses
        // without the octave shift.
        if (result.key >= 0 && result.kind != 0)
        {
            s.hasInferredKey = true;
            s.inferredKey = result.key;
            s.inferredKeyAsIs = result.kind == 1;
        }
        if (result.hasTune)
        {
            s.hasInferredTune = true;
            s.inferredTuneCents = result.tuneCents;
        }

        const auto classes = pitchClassSet (s.pitchClasses);
        if (classes.size() == 1)
        {
            s.chromaticPitchClass = classes.front();
            // An inferred key is preferred to a measured one, and neither gets the octave shift.
            // The value -1 makes placeChromatic look for a free key of this class.
            s.chromaticKey = s.hasInferredKey ? s.inferredKey : (clues[i].measurement.valid ? clues[i].measurement.key : -1);
        }
        else if (classes.size() >= 2 && ! s.exclude)
        {
            measureChromaticKey (s, *librarySamples[i], folderKey);
        }
    }

    auto map = std::make_shared<KeyMap> (buildKeyMap (samples, settings));
    map->audioCorrectedNames = std::move (audioCorrected);

    // buildKeyMap knows only names, so samples are looked up again here. Zones without a playable
    // sample are dropped and reported, which is why zone.sample is never null in the result.
    std::vector<Zone> playable;
    for (auto& zone : map->zones)
    {
        const auto* sample = library.lockedFindSample (juce::String (zone.name));
        if (isPlayable (sample, folderKey))
        {
            zone.sample = sample;
            playable.push_back (std::move (zone));
        }
        else
        {
            map->unmappedNames.push_back (zone.name);
        }
    }
    map->zones = std::move (playable);

    // Description entries with no loaded sample never became zones, so their names are reported
    // separately.
    const std::set<juce::String> loadedNames (libraryNames.begin(), libraryNames.end());
    for (const auto& [name, entry] : descriptionEntries)
        if (loadedNames.count (name) == 0)
            map->unmappedNames.push_back (name.toStdString());

    // Dropping a zone shifts the indices of those after it, so the lists made in buildKeyMap no
    // longer fit.
    map->rebuildKeyZones();
    return map;
}
} // namespace KeyMapping
