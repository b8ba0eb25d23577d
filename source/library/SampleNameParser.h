#pragma once

#include <string>
#include <vector>

// Pure readers of sample names (the file name without its extension, as UTF-8 bytes): note names,
// velocity words and numbers, round-robin tags, base names and natural order. Only ASCII letters,
// digits and '#' form tokens; every other byte separates them. No locale is consulted.
// Thread safety: every function is pure and may be called from any thread.
namespace KeyMapping
{
// Integer division and modulo rounded towards negative infinity (floorMod (-1, 12) is 11).
int floorDiv (int value, int divisor);
int floorMod (int value, int divisor);

bool isAsciiLetter (char c);
bool isAsciiDigit (char c);
char toLowerAscii (char c);
std::string toLowerAscii (const std::string& text);

// The runs of ASCII letters, digits and '#' in a name, in order.
std::vector<std::string> nameTokens (const std::string& name);

// True when the name holds a note name such as C3, F#4, Eb-1 (the last one in the name wins);
// pitch class 0..11 (C = 0) and octave are written only then. The written octave is -2..9 but
// for a flat or sharp across B and C (Cb-2 is B in octave -3, B#9 is C in octave 10).
bool parseNoteName (const std::string& name, int& pitchClass, int& octave);

// The distinct pitch classes of the values, in order of first appearance.
std::vector<int> pitchClassSet (const std::vector<int>& values);

// Dynamic level 1..10 of one whole word ("pp", "mf", "soft", ...), 0 when it is none. The Italian
// words ("piano", "forte", ...) count only with allowItalian.
int dynamicLevel (const std::string& word, bool allowItalian);

struct VelocityTag
{
    int value = 0;               // MIDI velocity 1..127 when isMidiVelocity, else dynamic level 1..10; 0 none
    bool isMidiVelocity = false;
    std::string token;           // the text that gave the value
    int source = 0;              // 0 none, 1 the name, 2 the second string
    int roundRobin = 0;          // 1 or more; 0 none
};

// Velocity and round-robin tags of a name; a known dynamic word in secondString (Italian words
// allowed) wins over the name.
VelocityTag parseVelocityTag (const std::string& name, const std::string& secondString);

// The name without leading digits, dynamic words, group and round-robin tags, tokens joined by
// single spaces: Piano_C4_ff_rr2 gives "Piano C4".
std::string baseName (const std::string& name);

// One flag per name: it has a round-robin tag, or a velocity value while the names hold at least two
// distinct values. secondStrings may be shorter than names (missing entries are empty).
std::vector<bool> findVariants (const std::vector<std::string>& names, const std::vector<std::string>& secondStrings);

struct NumericToken
{
    int positionFromEnd = 0; // number of tokens after it
    int value = 0;           // 0..127
};

// Tokens of one to three digits with a value below 128, in token order.
std::vector<NumericToken> numericTokens (const std::string& name);

// Natural order: digit runs compare by value (Kick_2 before Kick_10), letters without case, and a
// name that is a prefix of another sorts first. Names differing only in case or leading zeros are equal.
bool naturalLess (const std::string& a, const std::string& b);
} // namespace KeyMapping
