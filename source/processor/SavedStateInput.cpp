/*
 * Turns stored bytes and text into XML, numbers and file paths, and answers unsuitable input with
 * an empty result, false or, for integers, zero or a clamped value. Binary state passes a header
 * check, a UTF-8 check and the XmlShapeCheck reader before JUCE parses it. The path functions
 * build on one another: folderInLibrary asks libraryChild, which asks isSingleFolderName, and only
 * then is the disk consulted. Nothing is kept between calls; the reader's cursor and its stack of
 * open elements last for one run.
 */
#include "processor/SavedStateInput.h"

#include "library/LibrarySample.h"
#include "library/SafeJson.h"
#include "library/SampleLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <climits>
#include <cstring>
#include <vector>

namespace SavedStateInput
{
namespace
{
constexpr juce::uint32 xmlMagic = 0x21324356; // "VC2!"

bool isAudioFile (const juce::File& file)
{
    return SampleLibrary::hasAudioExtension (file) && SafeJson::isRegularFile (file);
}
} // namespace

// The data starts with 8 bytes of header, a 4-byte marker and a 4-byte text length, both
// little-endian, so 8 bytes or fewer hold no text. Any failed check gives a null pointer, which
// the caller must expect.
std::unique_ptr<juce::XmlElement> parseBinaryXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlMagic)
        return {};

    // The same text JUCE's reader takes: the stored length, cut to the bytes present.
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    // A stored length of 0x80000000 or more becomes negative in the cast to int, so it is refused
    // here along with zero, before jmin could choose it as the byte count.
    if (length <= 0)
        return {};

    const auto* textStart = static_cast<const char*> (data) + 8;
    // With 108 bytes of data and a stored length of 500, 100 bytes are read; with a stored length
    // of 60, just 60.
    const int textBytes = juce::jmin (sizeInBytes - 8, length);
    if (! juce::CharPointer_UTF8::isValidString (textStart, textBytes))
        return {};

    const auto text = juce::String::fromUTF8 (textStart, textBytes);
    if (! isWellFormedXml (text, maxXmlDepth))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

namespace
{
// A strict reader of the XML shape JUCE writes: an optional "<?xml ... ?>" first, comments, one
// root element, properly nested and closed elements with quoted attributes, and entities that are
// the five named ones or a numeric reference to a character above 0. It only checks; JUCE parses afterwards.
class XmlShapeCheck
{
public:
    // The cursor points into the caller's string without copying it, so the text must outlive this
    // object. A run moves the cursor, so an object serves for one run.
    XmlShapeCheck (const juce::String& text, int maxDepthToAllow)
        : p (text.getCharPointer()), maxDepth (maxDepthToAllow) {}

    // Alternates between a tag and the content after it. readTag needs the cursor on '<', which
    // the check before the loop and readContent both guarantee.
    bool run()
    {
        skipSpace();
        if (startsWith ("<?xml") && ! skipPast ("?>"))
            return false;
        if (! skipSpaceAndComments() || *p != '<')
            return false;

        for (;;)
        {
            if (! readTag())
                return false;
            // Comments before the root are already skipped, so an empty stack after a tag means
            // that the root has closed. From there only space and comments may follow; a second
            // root fails.
            if (open.empty())
                return skipSpaceAndComments() && p.isEmpty();
            if (! readContent())
                return false;
        }
    }

private:
    static bool isNameStart (juce::juce_wchar c) { return juce::CharacterFunctions::isLetter (c) || c == '_' || c == ':'; }
    static bool isNameChar (juce::juce_wchar c)  { return isNameStart (c) || juce::CharacterFunctions::isDigit (c) || c == '-' || c == '.'; }

    // Refusing a null character keeps the cursor from stepping past the end of the text.
    bool consume (juce::juce_wchar c)
    {
        if (*p != c || c == 0)
            return false;
        ++p;
        return true;
    }

    bool startsWith (const char* text) const { return p.compareUpTo (juce::CharPointer_ASCII (text), (int) std::strlen (text)) == 0; }

    void skipSpace() { p = p.findEndOfWhitespace(); }

    bool skipPast (const char* end)
    {
        const int at = p.indexOf (juce::CharPointer_ASCII (end));
        if (at < 0)
            return false;
        p += at + (int) std::strlen (end);
        return true;
    }

    bool skipSpaceAndComments()
    {
        for (skipSpace(); startsWith ("<!--"); skipSpace())
            if (! skipPast ("-->"))
                return false;
        return true;
    }

    // Gives an empty string, with the cursor unmoved, when no name starts here; callers treat that
    // as malformed.
    juce::String readName()
    {
        const auto start = p;
        if (! isNameStart (*p))
            return {};
        while (isNameChar (*p))
            ++p;
        return juce::String (start, p);
    }

    // After '&': one of the five named entities or a numeric character reference above 0.
    bool readEntity()
    {
        for (auto* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (startsWith (named))
            {
                p += (int) std::strlen (named);
                return true;
            }

        if (*p != '#')
            return false;
        ++p;
        const bool hex = (*p == 'x');
        if (hex)
            ++p;

        juce::int64 code = 0;
        int digits = 0;
        for (; *p != ';'; ++p)
        {
            const int value = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                                  : (juce::CharacterFunctions::isDigit (*p) ? (int) (*p - '0') : -1);
            // The end of the text has no digit value and fails here too. Seven digits are enough
            // for the largest decimal code, 1114111, and keep the sum far from overflow.
            if (value < 0 || ++digits > 7)
                return false;
            // For "&#x41;" the code goes 0, 4, then 4 * 16 + 1 = 65.
            code = code * (hex ? 16 : 10) + value;
        }
        ++p;
        // The range 0xd800 to 0xdfff holds surrogate halves, which are not characters by
        // themselves.
        return digits > 0 && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }

    // Text between tags, up to the next '<'.
    bool readContent()
    {
        for (;; ++p)
        {
            if (p.isEmpty())
                return false;
            if (*p == '<')
                return true;
            if (*p == '&')
            {
                ++p;
                if (! readEntity())
                    return false;
                // readEntity stops just after the ';', so one step back lets the loop's own
                // increment land on the next character instead of skipping it.
                --p;
            }
        }
    }

    // At '<': a comment, a closing tag of the open element, or a new element with its attributes.
    bool readTag()
    {
        if (startsWith ("<!--"))
            return skipPast ("-->");

        ++p;
        if (*p == '/')
        {
            ++p;
            if (open.empty() || readName() != open.back())
                return false;
            open.pop_back();
            skipSpace();
            return consume ('>');
        }

        // Neither '!' nor '?' can start a name, so a doctype, a CDATA section or a later
        // processing instruction fails here. That leaves no way to declare further entities.
        const auto name = readName();
        if (name.isEmpty())
            return false;

        for (;;)
        {
            const auto beforeSpace = p;
            skipSpace();
            if (startsWith ("/>"))
            {
                p += 2;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                // Tested before the push, so the stack never exceeds maxDepth: with a limit of 2,
                // a root and one child may be open, and a third opening tag fails. Self-closing
                // elements return earlier and are not counted.
                if ((int) open.size() >= maxDepth)
                    return false;
                open.push_back (name);
                return true;
            }
            // Space must come before an attribute, so a="1"b="2" is refused.
            if (p == beforeSpace || readName().isEmpty())
                return false;
            skipSpace();
            if (! consume ('='))
                return false;
            skipSpace();
            const auto quote = *p;
            if (! consume ('"') && ! consume ('\''))
                return false;
            for (; *p != quote; ++p)
            {
                if (p.isEmpty() || *p == '<')
                    return false;
                if (*p == '&')
                {
                    ++p;
                    if (! readEntity())
                        return false;
                    --p;
                }
            }
            ++p;
        }
    }

    juce::String::CharPointerType p;
    const int maxDepth;
    // Names of the elements still open, innermost last; a closing tag must match the last one.
    std::vector<juce::String> open;
};
} // namespace

bool isWellFormedXml (const juce::String& text, int maxDepth)
{
    return XmlShapeCheck (text, maxDepth).run();
}

// Reads leading digits after optional space and a sign, and ignores what follows: "12abc" gives
// 12, and text without leading digits gives 0.
int parseInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (long long) (*p - '0');
        // The cap is one above INT_MAX so that "-2147483648" still comes out exactly; the same
        // digits without the minus are clamped to 2147483647 at the end.
        if (value > (long long) INT_MAX + 1)
            value = (long long) INT_MAX + 1; // stays saturated
    }

    if (negative)
        return (int) juce::jmax ((long long) INT_MIN, -value);
    return (int) juce::jmin ((long long) INT_MAX, value);
}

// Unlike parseInteger, this takes the whole text or nothing: "1.5 " gives 1.5, while "1.5x" gives
// no value. The digit test comes first because text without a number could otherwise read as 0.
std::optional<double> parseNumber (const juce::String& text)
{
    if (! text.containsAnyOf ("0123456789"))
        return {};

    auto p = text.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (p);
    if (! p.findEndOfWhitespace().isEmpty() || ! std::isfinite (value))
        return {};
    return value;
}

// A leading '~' is refused because JUCE treats such a path as absolute outside Windows, so it
// would not stay below the parent folder.
bool isSingleFolderName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.startsWithChar ('~')
        && ! name.containsChar ('/') && ! name.containsChar ('\\') && ! name.containsChar (0);
}

juce::File libraryChild (const juce::File& root, const juce::String& name)
{
    if (! isSingleFolderName (name) || ! juce::File::isAbsolutePath (root.getFullPathName()))
        return {};

    const auto folder = root.getChildFile (name);
    // Confirms the outcome on the built path as well: on Windows a name such as "D:" counts as
    // absolute and would replace the root. The folder need not exist.
    return folder.getParentDirectory() == root && folder.getFileName() == name ? folder : juce::File();
}

juce::File folderInLibrary (const juce::File& root, const juce::String& name)
{
    const auto folder = libraryChild (root, name);
    return folder.isDirectory() ? folder : juce::File();
}

// An absolute path is used as it stands, while a relative one needs an absolute root. Without that
// the file stays empty, and so does the result.
juce::File sampleFileFromState (const juce::File& root, const juce::String& storedPath)
{
    const auto path = storedPath.replaceCharacter ('\\', '/');
    if (path.isEmpty())
        return {};

    juce::File file;
    if (juce::File::isAbsolutePath (path))
        file = juce::File (path);
    else if (juce::File::isAbsolutePath (root.getFullPathName()))
        file = root.getChildFile (path);

    return file != juce::File() && isAudioFile (file) ? file : juce::File();
}

// The order of the extensions is the priority in both passes, so "kick.wav" wins over "kick.mp3".
juce::File findSampleFile (const juce::File& directory, const juce::String& sampleName)
{
    static const char* const extensions[] { ".wav", ".mp3", ".ogg", ".flac", ".aiff", ".aif", ".m4a" };

    if (sampleName.isEmpty() || sampleName.containsChar ('/') || ! directory.isDirectory())
        return {};

    // The exact names first; only when none exists is the folder listed for another letter case.
    for (const auto* extension : extensions)
    {
        const auto file = directory.getChildFile (sampleName + extension);
        if (SafeJson::isRegularFile (file))
            return file;
    }

    juce::Array<juce::File> candidates;
    for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*", juce::File::findFiles))
    {
        const auto fileName = entry.getFile().getFileName();
        if (fileName.startsWith (sampleName) && fileName.length() > sampleName.length()
            && fileName[sampleName.length()] == '.')
            candidates.add (entry.getFile());
    }

    for (const auto* extension : extensions)
        for (const auto& file : candidates)
            if (file.getFileName().length() == sampleName.length() + (int) std::strlen (extension)
                && file.getFileName().endsWithIgnoreCase (extension) && SafeJson::isRegularFile (file))
                return file;

    return {};
}

// Compares paths only, so the file need not exist. It accepts a sample directly in its folder or
// in the audio subfolder one level down, whose name may differ in letter case.
bool isInOwnFolder (const LibrarySample& sample, const juce::File& root)
{
    if (sample.folderKey.isEmpty())
        return false;

    const auto folder = root.getChildFile (sample.folderKey);
    const auto parent = sample.file.getParentDirectory();
    return parent == folder
        || (parent.getParentDirectory() == folder && parent.getFileName().equalsIgnoreCase (SampleLibrary::audioSubFolderName));
}
} // namespace SavedStateInput
