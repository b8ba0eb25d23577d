#include "library/SafeJson.h"

#include <cmath>
#include <sys/stat.h>

namespace SafeJson
{
namespace
{
// Calls visit (previous, c) for every character outside string literals, for each literal's
// opening quote and for the terminating 0 (which JUCE's parser reads past only as a number's
// first digit); stops when it returns false. Literals are quoted with '"' or '\'', as JUCE's
// parser takes them.
template <typename Visit>
bool visitOutsideStrings (const juce::String& text, Visit&& visit)
{
    juce::juce_wchar quote = 0; // of the literal being read, else 0
    bool escaped = false;
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (escaped)        escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == quote) quote = 0;
        }
        else
        {
            if (! visit (previous, c))
                return false;
            if (c == '"' || c == '\'')
                quote = c;
        }
        previous = c;
    }
    return quote != 0 || visit (previous, 0);
}
} // namespace

bool nestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    return visitOutsideStrings (text, [&] (juce::juce_wchar, juce::juce_wchar c)
    {
        if (c == '[' || c == '{')
            return ++depth <= maxDepth;
        if (c == ']' || c == '}')
            --depth;
        return true;
    });
}

bool numbersFitTheParser (const juce::String& text)
{
    // The digits of the run being read: of an integer part, of an exponent (after its leading
    // zeros), or of a fraction (not counted: read as a double).
    enum class Run { none, integer, exponent, fraction } run = Run::none;
    int digits = 0;
    juce::juce_wchar beforeSign = 0;
    // After a minus sign JUCE's parser takes the next character, whatever it is, as the number's
    // first digit (a quote there starts no string), so a number's sign must precede a digit.
    bool awaitingDigit = false;
    return visitOutsideStrings (text, [&] (juce::juce_wchar previous, juce::juce_wchar c)
    {
        const auto isDigit = juce::CharacterFunctions::isDigit (c);
        if (awaitingDigit)
        {
            if (juce::CharacterFunctions::isWhitespace (c))
                return true; // skipped between the sign and the digits
            if (! isDigit)
                return false;
            awaitingDigit = false;
        }

        if (! isDigit)
        {
            if (c == '+' || c == '-')
            {
                beforeSign = previous;
                awaitingDigit = c == '-' && previous != 'e' && previous != 'E';
            }
            run = Run::none;
            return true;
        }
        if (run == Run::none)
        {
            const bool exponent = previous == 'e' || previous == 'E'
                               || ((previous == '+' || previous == '-') && (beforeSign == 'e' || beforeSign == 'E'));
            run = previous == '.' ? Run::fraction : exponent ? Run::exponent : Run::integer;
            digits = 0;
        }
        if (run == Run::integer || (run == Run::exponent && (digits > 0 || c != '0')))
            ++digits;
        return run == Run::integer ? digits <= maxIntegerDigits
             : run == Run::exponent ? digits <= maxExponentDigits
             : true;
    });
}

juce::var parse (const juce::String& text, int maxDepth)
{
    if (! nestingWithin (text, maxDepth) || ! numbersFitTheParser (text))
        return {};

    juce::var result;
    if (juce::JSON::parse (text, result).failed())
        return {};

    return result;
}

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return file.getFullPathName().isNotEmpty()
        && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
        && S_ISREG (info.st_mode);
}

juce::var parseFile (const juce::File& file, juce::int64 maxBytes, int maxDepth)
{
    if (! isRegularFile (file) || file.getSize() > maxBytes)
        return {};

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return {};

    // The file may grow after the size check: read one byte more than allowed to see it.
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1);
    if ((juce::int64) bytes.getSize() > maxBytes)
        return {};

    juce::MemoryInputStream text (bytes, false);
    return parse (text.readEntireStreamAsString(), maxDepth);
}

juce::var parseObjectFile (const juce::File& file, juce::int64 maxBytes, int maxDepth)
{
    auto value = parseFile (file, maxBytes, maxDepth);
    return isObject (value) ? value : juce::var();
}

bool isObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

std::optional<double> toDouble (const juce::var& value)
{
    double number;

    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        number = (double) value;
    else if (value.isString())
    {
        const auto text = value.toString().trim();
        if (! text.containsAnyOf ("0123456789") || ! text.containsOnly ("0123456789+-.eE"))
            return std::nullopt;
        number = text.getDoubleValue();
    }
    else
        return std::nullopt;

    if (! std::isfinite (number))
        return std::nullopt;

    return number;
}

std::optional<int> toInt (const juce::var& value, int lo, int hi)
{
    const auto number = toDouble (value);
    if (! number.has_value())
        return std::nullopt;

    const auto truncated = std::trunc (*number);
    if (truncated < (double) lo || truncated > (double) hi)
        return std::nullopt;

    return (int) truncated;
}
} // namespace SafeJson
