/*
 * Maps text one code point at a time to lower case or to base letters, and builds search and
 * sorting on those two mappings. Search folds case alone, while the comparisons also fold Latin
 * accents in their first step. Both comparisons run the same three steps and differ only in the
 * compare function they pass in.
 */
#include "ui/TextFolding.h"

#include <vector>

namespace TextFolding
{
namespace
{
using Char = juce::juce_wchar;

constexpr Char latinTableStart = 0x00c0, latinTableEnd = 0x017f;

// The base letter of each lower-case code point from U+00C0 to U+017F; '*' keeps the sign
// (the multiplication and division signs).
constexpr const char* latinBaseLetters = "aaaaaaaceeeeiiii" "dnooooo*ouuuuyts" "aaaaaaaceeeeiiii" "dnooooo*ouuuuyty"
                                         "aaaaaaccccccccdd" "ddeeeeeeeeeegggg" "gggghhhhiiiiiiii" "iiiijjkkklllllll"
                                         "lllnnnnnnnnnoooo" "oooorrrrrrssssss" "ssttttttuuuuuuuu" "uuuuwwyyyzzzzzzs";

constexpr bool isEven (Char c) noexcept { return (c & 1) == 0; }

Char lowerCaseOf (Char c) noexcept
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;

    // Latin-1 and Latin Extended-A
    if (c >= 0x00c0 && c <= 0x00de && c != 0x00d7) return c + 32;
    // Tested before the pairs below, where the even 0x0130 would become 0x0131, the dotless i.
    if (c == 0x0130) return 'i';
    // Capitals and small letters alternate from here on. Capitals are even in this run, so 0x0100
    // gives 0x0101, but odd in the next, so 0x0139 gives 0x013a.
    if (c >= 0x0100 && c <= 0x0137) return isEven (c) ? c + 1 : c;
    if (c >= 0x0139 && c <= 0x0148) return isEven (c) ? c : c + 1;
    if (c >= 0x014a && c <= 0x0177) return isEven (c) ? c + 1 : c;
    if (c == 0x0178) return 0x00ff;
    if (c >= 0x0179 && c <= 0x017e) return isEven (c) ? c : c + 1;

    // Greek
    if (c == 0x0386) return 0x03ac;
    if (c >= 0x0388 && c <= 0x038a) return c + 37;
    if (c == 0x038c) return 0x03cc;
    if (c >= 0x038e && c <= 0x038f) return c + 63;
    if (c >= 0x0391 && c <= 0x03a9 && c != 0x03a2) return c + 32;

    // Cyrillic
    if (c >= 0x0400 && c <= 0x040f) return c + 80;
    if (c >= 0x0410 && c <= 0x042f) return c + 32;
    if ((c >= 0x0460 && c <= 0x0481) || (c >= 0x048a && c <= 0x04bf)) return isEven (c) ? c + 1 : c;

    return c;
}

Char baseLetterOf (Char c) noexcept
{
    const Char lower = lowerCaseOf (c);
    // É (0x00c9) is lowered to 0x00e9, which is entry 41 of the table, an e. Greek and Cyrillic
    // letters lie outside the table and keep their accents.
    if (lower >= latinTableStart && lower <= latinTableEnd)
        if (const char base = latinBaseLetters[lower - latinTableStart]; base != '*')
            return (Char) base;
    return lower;
}

template <typename Map>
juce::String mapped (const juce::String& text, Map map)
{
    std::vector<Char> chars;
    chars.reserve ((size_t) text.length() + 1);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        chars.push_back (map (p.getAndAdvance()));
    // The UTF-32 pointer carries no length, so the String ends at this zero; empty text yields the
    // zero alone.
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

juce::String orderKey (const juce::String& text)
{
    return mapped (text, baseLetterOf);
}

// Base letters first, then the lower-case text, then the text itself.
template <typename Compare>
int compareInThreeSteps (const juce::String& a, const juce::String& b, Compare compare)
{
    if (const int byBase = compare (orderKey (a), orderKey (b)); byBase != 0)
        return byBase;
    // Decides between "Émile" and "Emile", whose base letters are equal. "Kick" and "kick" go on
    // to the last step, so a result of 0 means identical text.
    if (const int byLowerCase = compare (lowerCase (a), lowerCase (b)); byLowerCase != 0)
        return byLowerCase;
    return a.compare (b);
}
} // namespace

juce::String lowerCase (const juce::String& text)
{
    return mapped (text, lowerCaseOf);
}

bool containsIgnoringCase (const juce::String& text, const juce::String& searchText)
{
    // Accents count here: "emile" does not find "Émile".
    return searchText.isEmpty() || lowerCase (text).contains (lowerCase (searchText));
}

int compareIgnoringCase (const juce::String& a, const juce::String& b)
{
    return compareInThreeSteps (a, b, [] (const juce::String& x, const juce::String& y) { return x.compare (y); });
}

int compareNaturalIgnoringCase (const juce::String& a, const juce::String& b)
{
    return compareInThreeSteps (a, b, [] (const juce::String& x, const juce::String& y) { return x.compareNatural (y, true); });
}
} // namespace TextFolding
