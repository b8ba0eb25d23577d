/*
 * Reads musical hints out of sample names (note, velocity or dynamic mark, round-robin number,
 * plain numbers) and orders names the way people count. nameTokens cuts a name at its separators,
 * and parseVelocityTag, baseName and numericTokens work on those tokens. parseNoteName scans the
 * raw name instead, because the cut would lose the minus sign of a negative octave. findVariants
 * runs parseVelocityTag over a whole list and judges each name against the others. No state is
 * kept between calls, and case folding touches ASCII letters only, so other bytes pass through
 * unchanged.
 */
#include "library/SampleNameParser.h"

#include <algorithm>
#include <set>

namespace KeyMapping
{
// C++ division truncates toward zero, so a remainder with differing signs needs one step down: -1
// / 12 gives 0, corrected to -1. The divisor must not be 0.
int floorDiv (int value, int divisor)
{
    const int q = value / divisor;
    return (value % divisor != 0 && ((value < 0) != (divisor < 0))) ? q - 1 : q;
}

// For a positive divisor the result lies in 0..divisor-1 even for negative values: -1 with 12
// gives -1 - 12 * -1 = 11.
int floorMod (int value, int divisor)
{
    return value - divisor * floorDiv (value, divisor);
}

// Plain range tests do not depend on the locale and accept negative char values, for which the
// <cctype> functions are undefined.
bool isAsciiLetter (char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit (char c)  { return c >= '0' && c <= '9'; }
char toLowerAscii (char c)  { return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c; }

std::string toLowerAscii (const std::string& text)
{
    std::string lower (text);
    for (auto& c : lower)
        c = toLowerAscii (c);
    return lower;
}

namespace
{
bool isAlnum (char c)      { return isAsciiLetter (c) || isAsciiDigit (c); }
bool isTokenChar (char c)  { return isAlnum (c) || c == '#'; }

// Also true when nothing is left from `from` on, so callers that need a digit must check the
// length themselves.
bool allDigits (const std::string& text, size_t from)
{
    for (size_t i = from; i < text.size(); ++i)
        if (! isAsciiDigit (text[i]))
            return false;
    return true;
}

// Value of a run of at most a few digits (callers bound the length).
int digitsValue (const std::string& text, size_t from)
{
    int value = 0;
    for (size_t i = from; i < text.size(); ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// Semitones above C, or -1 when the character is no note letter.
int noteLetterValue (char c)
{
    switch (toLowerAscii (c))
    {
        case 'c': return 0;
        case 'd': return 2;
        case 'e': return 4;
        case 'f': return 5;
        case 'g': return 7;
        case 'a': return 9;
        case 'b': return 11;
        default:  return -1;
    }
}

// A note name starting at position i, or false.
bool noteAt (const std::string& name, size_t i, int& pitchClass, int& octave)
{
    // A letter or digit just before rules the match out, so the "c" inside "Kick" is never taken
    // for a note.
    const int letter = noteLetterValue (name[i]);
    if (letter < 0 || (i > 0 && isAlnum (name[i - 1])))
        return false;

    size_t pos = i + 1;
    int accidental = 0;
    if (pos < name.size())
    {
        // Accidentals count in lower case only: "Bb3" is B flat, while in "BB3" the second B is no
        // accidental and the match fails.
        const char c = name[pos];
        if (c == '#' || c == 's')       { accidental = 1;  ++pos; }
        else if (c == 'b' || c == 'f')  { accidental = -1; ++pos; }
    }

    if (pos >= name.size())
        return false;

    bool negative = false;
    if (name[pos] == '-')
    {
        negative = true;
        if (++pos >= name.size())
            return false;
    }

    if (! isAsciiDigit (name[pos]))
        return false;
    // The octave is a single digit that must end the word, so "C10" is refused rather than read as
    // C1.
    if (pos + 1 < name.size() && isAlnum (name[pos + 1]))
        return false;

    int oct = name[pos] - '0';
    if (negative)
        oct = -oct;
    if (oct < -2 || oct > 9)
        return false;

    // An accidental can cross the octave border, and the octave must follow: "Cb4" gives raw -1,
    // so pitch class 11 in octave 3; "B#3" gives raw 12, so pitch class 0 in octave 4.
    const int raw = letter + accidental;
    pitchClass = floorMod (raw, 12);
    octave = oct + floorDiv (raw, 12);
    return true;
}

// Round-robin number of one lower-cased token by the "rr" rule, 0 when none.
int doubleRTag (const std::string& t)
{
    if (t.size() < 2)
        return 0;
    const auto pos = t.find ("rr");
    // The tag must open the token or follow a digit: "rr3" and "c4rr3" both give 3, "hrr3" gives
    // 0.
    if (pos == std::string::npos || (pos > 0 && ! isAsciiDigit (t[pos - 1])))
        return 0;
    const size_t digits = t.size() - (pos + 2);
    if (digits < 1 || digits > 3 || ! allDigits (t, pos + 2))
        return 0;
    return digitsValue (t, pos + 2);
}

// Round-robin number by the single "r" rule (3r2), 0 when none.
int singleRTag (const std::string& t)
{
    const auto pos = t.find ('r');
    // A digit must come before the "r". "c4rr2" yields 0 here because "r2" follows the first "r",
    // which leaves such tokens to doubleRTag.
    if (pos == std::string::npos || pos == 0 || ! isAsciiDigit (t[pos - 1]))
        return 0;
    const size_t digits = t.size() - (pos + 1);
    if (digits < 1 || digits > 3 || ! allDigits (t, pos + 1))
        return 0;
    return digitsValue (t, pos + 1);
}

// minLength must be at least 4 to guarantee a digit after "grp", since allDigits accepts an empty
// rest.
bool isGroupTag (const std::string& lower, size_t minLength, size_t maxLength)
{
    return lower.size() >= minLength && lower.size() <= maxLength
        && lower.compare (0, 3, "grp") == 0 && allDigits (lower, 3);
}

// MIDI velocity of a "vel64" / "v100" token, 0 when none.
int velocityNumber (const std::string& t)
{
    // The longer prefix has to come first: tried with "v", "vel6" would match, fail the digit test
    // on "el6" and return 0.
    for (const std::string prefix : { "vel", "v" })
    {
        if (t.size() < prefix.size() + 1 || t.size() > prefix.size() + 3 || t.compare (0, prefix.size(), prefix) != 0)
            continue;
        if (! allDigits (t, prefix.size()))
            return 0;
        const int value = digitsValue (t, prefix.size());
        return (value >= 1 && value <= 127) ? value : 0;
    }
    return 0;
}

// A token with its trailing round-robin tag cut off (C4r2 -> C4, rr3 -> empty, Kr2 unchanged).
std::string withoutRoundRobinSuffix (const std::string& token)
{
    size_t runStart = token.size();
    while (runStart > 0 && isAsciiDigit (token[runStart - 1]))
        --runStart;
    // Covers a token without trailing digits and one made of digits only; the latter has no
    // character before the run to look at.
    if (runStart == token.size() || runStart == 0 || toLowerAscii (token[runStart - 1]) != 'r')
        return token;

    size_t cut = runStart - 1;
    if (cut > 0 && toLowerAscii (token[cut - 1]) == 'r')
        --cut;
    // Cut only where the tag is the whole token or follows a digit, so a word that merely ends in
    // "r" before its number keeps both.
    if (cut == 0 || isAsciiDigit (token[cut - 1]))
        return token.substr (0, cut);
    return token;
}
} // namespace

// '#' belongs to a token, so "C#4" stays whole, while '-' separates. Leading or repeated
// separators produce no empty tokens.
std::vector<std::string> nameTokens (const std::string& name)
{
    std::vector<std::string> tokens;
    std::string current;
    for (const char c : name)
    {
        if (isTokenChar (c))
        {
            current += c;
        }
        else if (! current.empty())
        {
            tokens.push_back (current);
            current.clear();
        }
    }
    if (! current.empty())
        tokens.push_back (current);
    return tokens;
}

// The last note in the name wins: "A2_pad_C4" gives pitch class 0, octave 4. Without a match the
// outputs keep their old values.
bool parseNoteName (const std::string& name, int& pitchClass, int& octave)
{
    bool found = false;
    for (size_t i = 0; i < name.size(); ++i)
    {
        int pc = 0, oct = 0;
        if (noteAt (name, i, pc, oct))
        {
            found = true;
            pitchClass = pc;
            octave = oct;
        }
    }
    return found;
}

// Keeps the order of first appearance: 60, 64, -5, 72 become 0, 4, 7, as 72 repeats pitch class 0.
std::vector<int> pitchClassSet (const std::vector<int>& values)
{
    std::vector<int> set;
    for (const int v : values)
    {
        const int pc = floorMod (v, 12);
        if (std::find (set.begin(), set.end(), pc) == set.end())
            set.push_back (pc);
    }
    return set;
}

// Gives 1 to 10 for a known word in any case, else 0. The Italian words need allowItalian; without
// it "Piano" in a sample name counts as an ordinary word.
int dynamicLevel (const std::string& word, bool allowItalian)
{
    struct Entry { const char* word; int level; bool italian; };
    static const Entry table[] = {
        { "ppp", 1, false }, { "pp", 2, false }, { "p", 3, false }, { "mp", 4, false }, { "mf", 5, false },
        { "f", 6, false }, { "ff", 7, false }, { "fff", 8, false }, { "ffff", 9, false }, { "fffff", 10, false },
        { "soft", 3, false }, { "medium", 5, false }, { "med", 5, false }, { "loud", 7, false }, { "hard", 7, false },
        { "pianissimo", 2, true }, { "piano", 3, true }, { "mezzopiano", 4, true }, { "mezzo", 5, true },
        { "mezzoforte", 5, true }, { "forte", 6, true }, { "fortissimo", 7, true },
    };

    const auto lower = toLowerAscii (word);
    for (const auto& e : table)
        if (lower == e.word && (allowItalian || ! e.italian))
            return e.level;
    return 0;
}

// Tokens are read left to right and a later velocity or dynamic mark replaces an earlier one;
// secondString, read last, overrides both but leaves the round-robin number alone.
VelocityTag parseVelocityTag (const std::string& name, const std::string& secondString)
{
    VelocityTag tag;
    const auto tokens = nameTokens (name);

    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];
        const auto t = toLowerAscii (token);

        if (const int rr = doubleRTag (t); rr >= 1)
            tag.roundRobin = rr;

        // The looser single "r" rule only fills a gap: after "rr2", a later "3r1" leaves the
        // number at 2.
        if (tag.roundRobin == 0)
            if (const int rr = singleRTag (t); rr >= 1)
                tag.roundRobin = rr;

        // The limit of 6 characters leaves at most three digits for digitsValue. A group number
        // replaces a round-robin number found before it.
        if (isGroupTag (t, 4, 6))
            if (const int group = digitsValue (t, 3); group >= 1)
                tag.roundRobin = group;

        if (const int velocity = velocityNumber (t); velocity > 0)
        {
            tag.value = velocity;
            tag.isMidiVelocity = true;
            tag.token = token;
            tag.source = 1;
        }

        int level = dynamicLevel (t, false);
        // "low" and "high" count only directly before "velocity", with the same levels as "soft"
        // and "loud".
        if (level == 0 && i + 1 < tokens.size() && toLowerAscii (tokens[i + 1]) == "velocity")
            level = t == "low" ? 3 : (t == "high" ? 7 : 0);
        if (level >= 1)
        {
            tag.value = level;
            tag.isMidiVelocity = false;
            tag.token = token;
            tag.source = 1;
        }
    }

    if (! secondString.empty())
    {
        if (const int level = dynamicLevel (secondString, true); level > 0)
        {
            tag.value = level;
            tag.isMidiVelocity = false;
            tag.token = secondString;
            tag.source = 2;
        }
    }
    return tag;
}

// Rebuilds the name without its variant marks, joined by single spaces, so variants of one sound
// compare equal: "01 Kick_rr2_ff" and "Kick_p" both give "Kick".
std::string baseName (const std::string& name)
{
    std::string result;
    const auto tokens = nameTokens (name);

    for (size_t i = 0; i < tokens.size(); ++i)
    {
        std::string token = tokens[i];
        // Only the first token loses its leading digits. For "01" the search returns npos, which
        // min turns into the token length, so the whole token goes.
        if (i == 0)
            token.erase (0, std::min (token.find_first_not_of ("0123456789"), token.size()));

        // No upper length is needed here, as the digits are never converted to a number.
        const bool isGroup = isGroupTag (toLowerAscii (token), 4, std::string::npos);
        token = withoutRoundRobinSuffix (token);

        if (token.empty() || isGroup || dynamicLevel (token, false) >= 1)
            continue;

        if (! result.empty())
            result += ' ';
        result += token;
    }
    return result;
}

// Returns one flag per name, in the same order. A round-robin number is enough by itself, but a
// velocity or dynamic counts only if the list holds at least two different values: "Kick_p" and
// "Kick_f" (3 and 6) are both flagged, two names ending in "_f" are not. secondStrings may be
// shorter than names.
std::vector<bool> findVariants (const std::vector<std::string>& names, const std::vector<std::string>& secondStrings)
{
    std::vector<VelocityTag> tags;
    tags.reserve (names.size());
    std::set<int> distinctValues;

    for (size_t i = 0; i < names.size(); ++i)
    {
        tags.push_back (parseVelocityTag (names[i], i < secondStrings.size() ? secondStrings[i] : std::string()));
        if (tags.back().value > 0)
            distinctValues.insert (tags.back().value);
    }

    std::vector<bool> flags;
    flags.reserve (names.size());
    // Needs its own pass, because the number of distinct values is known only after the last name
    // is parsed.
    for (const auto& tag : tags)
        flags.push_back (tag.roundRobin > 0 || (tag.value > 0 && distinctValues.size() >= 2));
    return flags;
}

std::vector<NumericToken> numericTokens (const std::string& name)
{
    std::vector<NumericToken> result;
    const auto tokens = nameTokens (name);
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];
        if (token.size() < 1 || token.size() > 3 || ! allDigits (token, 0))
            continue;
        // The position counts from the end, 0 being the last token: "Kick 60 100" gives 60 at
        // position 1 and 100 at position 0.
        if (const int value = digitsValue (token, 0); value < 128)
            result.push_back ({ (int) (tokens.size() - 1 - i), value });
    }
    return result;
}

// Compares digit runs by value and the rest without case, so "Kick2" comes before "Kick10". "a01"
// and "a1" are equivalent: neither is less than the other.
bool naturalLess (const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
    {
        if (isAsciiDigit (a[i]) && isAsciiDigit (b[j]))
        {
            auto digitRun = [] (const std::string& s, size_t& pos)
            {
                const size_t start = pos;
                while (pos < s.size() && isAsciiDigit (s[pos]))
                    ++pos;
                size_t first = start;
                // Skips leading zeros but keeps the last digit, so "000" becomes "0" and not an
                // empty run.
                while (first + 1 < pos && s[first] == '0')
                    ++first;
                return s.substr (first, pos - first);
            };
            const auto runA = digitRun (a, i);
            const auto runB = digitRun (b, j);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // order as text. No conversion to int means that long runs cannot overflow.
            if (runA.size() != runB.size())
                return runA.size() < runB.size();
            if (runA != runB)
                return runA < runB;
            // digitRun has already moved i and j past both runs.
            continue;
        }

        // The unsigned cast puts non-ASCII bytes after ASCII whether or not char is signed.
        const auto ca = (unsigned char) toLowerAscii (a[i]);
        const auto cb = (unsigned char) toLowerAscii (b[j]);
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // At least one name is used up here, so the one with less left comes first: "Kick" before
    // "Kick2".
    return (a.size() - i) < (b.size() - j);
}
} // namespace KeyMapping
