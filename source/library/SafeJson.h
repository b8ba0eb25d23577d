#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Reading JSON that comes from outside the program (files in sample folders and the like):
// the size is capped, deep nesting is refused before JUCE's recursive parser sees the text, and
// numbers are range-checked as doubles before they become ints. Any thread; no shared state.
namespace SafeJson
{
constexpr juce::int64 defaultMaxFileBytes = 16 * 1024 * 1024;
constexpr int defaultMaxDepth = 64;
// JUCE's parser sums an integer's digits in 64 bits and an exponent's in 32: longer ones overflow.
constexpr int maxIntegerDigits = 18;
constexpr int maxExponentDigits = 9;

// True when no array/object in the text nests deeper than maxDepth (strings are skipped).
bool nestingWithin (const juce::String& text, int maxDepth);

// True when no number outside strings has more than maxIntegerDigits digits before its point or
// more than maxExponentDigits significant digits in its exponent (fractions may be longer), and
// every minus sign outside strings and exponents comes before a digit (JUCE's parser reads any
// character after one as a digit). Strings are quoted with '"' or '\'', as that parser takes them.
bool numbersFitTheParser (const juce::String& text);

// The parsed value, or a void var for too deep text, numbers too long for the parser or invalid text.
juce::var parse (const juce::String& text, int maxDepth = defaultMaxDepth);

// The parsed file, or a void var when it is missing, not a regular file, larger than maxBytes,
// too deep or invalid.
juce::var parseFile (const juce::File& file, juce::int64 maxBytes = defaultMaxFileBytes,
                     int maxDepth = defaultMaxDepth);

// parseFile, kept only when the top level is an object (else a void var).
juce::var parseObjectFile (const juce::File& file, juce::int64 maxBytes = defaultMaxFileBytes,
                           int maxDepth = defaultMaxDepth);

// True for a JSON object. (juce::var::isObject is also true for arrays.)
bool isObject (const juce::var& value);

// A number (or numeric text, or bool) as a finite double; none for anything else.
std::optional<double> toDouble (const juce::var& value);

// toDouble truncated towards zero, none unless the double lies within [lo, hi].
std::optional<int> toInt (const juce::var& value, int lo = std::numeric_limits<int>::min(),
                          int hi = std::numeric_limits<int>::max());

// True when `file` names a regular file (following links); pipes, devices and folders are not.
bool isRegularFile (const juce::File& file);
} // namespace SafeJson
