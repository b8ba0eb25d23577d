#include "library/SampleLibrary.h"
#include "library/AiffChunkCheck.h"

#include "library/HarmonyFitting.h"
#include "library/Mpg123AudioFormat.h"
#include "library/PcmWavDecoder.h"
#include "library/SafeJson.h"
#include "library/SampleFolderDescription.h"
#include "library/WavChunkCheck.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int decodeChunkFrames = 1 << 16;
// Once a compressed file has been read to its end, the decoder holds at most a few frames of its
// own: these are decoded in small chunks, so that the end of the real audio is found closely.
constexpr int tailChunkFrames = 1 << 12;
constexpr int maxChannels = 64;
// Compressed files are read through a buffer of this many bytes: their decoders ask for a few kB
// at a time and whether the stream is exhausted after each read, which a plain file stream answers
// with a system call each.
constexpr int compressedReadBufferBytes = 1 << 16;
constexpr juce::int64 maxDecodedBytesPerSample = juce::int64 (1) << 30;
// Decoded bytes per file byte a compressed file is taken to hold at most when its buffer is first
// sized: generous for real codecs, while a small file with a lying header stays small.
constexpr juce::int64 plausibleExpansion = 64;

const char* const audioExtensions[] { ".wav", ".mp3", ".aif", ".aiff", ".flac", ".ogg" };

bool containsAudioFile (const juce::File& directory)
{
    for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*", juce::File::findFiles))
        if (SampleLibrary::hasAudioExtension (entry.getFile()))
            return true;
    return false;
}

bool isUncompressedFormat (const juce::String& formatName)
{
    return formatName == "WAV file" || formatName == "AIFF file";
}

bool isUncompressedFormat (const juce::AudioFormatReader& reader)
{
    return isUncompressedFormat (reader.getFormatName());
}

// JUCE's AIFF and WAV readers trust chunk headers that a damaged file can get wrong.
bool headerChunksAreSafe (const juce::File& file)
{
    juce::FileInputStream stream (file);
    return stream.openedOk() && AiffChunkCheck::isSafeToOpen (stream) && WavChunkCheck::isSafeToOpen (stream);
}

// The frames to decode at most: the header's length, for uncompressed files bounded by what the
// file can hold; 0 for a header that is broken or asks for an absurd amount of memory.
int boundedLength (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    const auto claimed = reader.lengthInSamples;
    const auto channels = (juce::int64) reader.numChannels;

    if (claimed <= 0 || claimed > std::numeric_limits<int>::max()
        || claimed * channels * (juce::int64) sizeof (float) > maxDecodedBytesPerSample)
        return 0;

    if (isUncompressedFormat (reader))
    {
        const auto bytesPerFrame = juce::jmax ((juce::int64) 1, channels * (juce::int64) (reader.bitsPerSample / 8));
        return (int) juce::jmin (claimed, fileBytes / bytesPerFrame);
    }

    return (int) claimed;
}

bool isSilent (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch, start), count);
        if (range.getStart() != 0.0f || range.getEnd() != 0.0f)
            return false;
    }
    return true;
}

// The frame count without the exact zeros at the end of [floor, end).
int withoutTrailingZeros (const juce::AudioBuffer<float>& buffer, int floor, int end)
{
    while (end > floor)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (buffer.getSample (ch, end - 1) != 0.0f)
                return end;
        --end;
    }
    return end;
}

// Asks the kernel to back each channel's pages before they are written: one call per channel in
// place of a page fault per 4 kB on first writing, which fills a fresh buffer about a tenth faster.
// Only a hint: kernels without it leave the pages to fault as usual.
void prefaultForWriting (juce::AudioBuffer<float>& buffer)
{
    const auto pageBytes = (size_t) juce::jmax (1L, sysconf (_SC_PAGESIZE));
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto start = reinterpret_cast<size_t> (buffer.getWritePointer (ch));
        const auto end = start + (size_t) buffer.getNumSamples() * sizeof (float);
        const auto firstPage = (start + pageBytes - 1) / pageBytes * pageBytes;
        const auto lastPage = end / pageBytes * pageBytes;
        if (lastPage > firstPage)
            madvise (reinterpret_cast<void*> (firstPage), lastPage - firstPage, MADV_POPULATE_WRITE);
    }
}

// Sizes the buffer to `frames`, keeping what it holds; false when memory runs out.
bool resizeKeeping (juce::AudioBuffer<float>& buffer, int channels, int frames)
{
    try
    {
        buffer.setSize (channels, frames, true, false, false);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
} // namespace

//==============================================================================
OverviewBuilder::OverviewBuilder (int frames)
    : totalFrames (juce::jmax (0, frames)),
      blockSize (juce::jmax (1, totalFrames / LibrarySample::overviewPoints))
{
    if (totalFrames > 0)
        peaks.assign ((size_t) LibrarySample::overviewPoints, 0.0f);
}

void OverviewBuilder::addFrames (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    const auto covered = juce::jmin (totalFrames, blockSize * LibrarySample::overviewPoints);
    const auto end = juce::jmin (start + count, covered, buffer.getNumSamples());

    for (int frame = juce::jmax (0, start); frame < end;)
    {
        const auto point = frame / blockSize;
        const auto runEnd = juce::jmin (end, (point + 1) * blockSize);
        auto& peak = peaks[(size_t) point];

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch, frame), runEnd - frame);
            peak = juce::jmax (peak, std::abs (range.getStart()), std::abs (range.getEnd()));
        }

        frame = runEnd;
    }
}

std::vector<float> OverviewBuilder::take()
{
    return std::move (peaks);
}

void LibrarySample::computeOverview()
{
    overview.clear();
    if (buffer == nullptr || buffer->getNumSamples() == 0)
        return;

    OverviewBuilder builder (buffer->getNumSamples());
    builder.addFrames (*buffer, 0, buffer->getNumSamples());
    overview = builder.take();
}

//==============================================================================
SampleLibrary::SampleLibrary()
{
    formatManager.registerBasicFormats();
    formatManager.registerFormat (new Mpg123AudioFormat(), false);
}

SampleLibrary::~SampleLibrary()
{
    clear();
}

LibrarySample* SampleLibrary::findSample (const juce::String& name) const
{
    const auto it = samplesByName.find (name);
    return it != samplesByName.end() ? it->second.get() : nullptr;
}

LibrarySample* SampleLibrary::lockedFindSample (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return findSample (name);
}

LibrarySample* SampleLibrary::tryFindSample (const juce::String& name)
{
    const juce::SpinLock::ScopedTryLockType tl (lock);
    return tl.isLocked() ? findSample (name) : nullptr;
}

int SampleLibrary::getNumSamplesInFolder (const juce::String& folderKey)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    const auto it = namesByFolder.find (folderKey);
    return it != namesByFolder.end() ? it->second.size() : 0;
}

juce::StringArray SampleLibrary::getSampleNamesInFolder (const juce::String& folderKey)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    const auto it = namesByFolder.find (folderKey);
    return it != namesByFolder.end() ? it->second : juce::StringArray();
}

bool SampleLibrary::loadSample (const juce::File& file, const std::vector<int>& pitchClasses,
                                const juce::String& folderKey, bool readDescription)
{
    const auto name = sampleNameForFile (file);
    if (name.isEmpty())
        return false;

    if (lockedFindSample (name) != nullptr)
        return true;

    if (! SafeJson::isRegularFile (file) || ! headerChunksAreSafe (file))
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (createReaderFor (file));
    if (reader == nullptr)
        return false;

    auto sample = std::make_unique<LibrarySample>();
    sample->name = name;
    sample->folderKey = folderKey;
    sample->file = file;

    if (! pitchClasses.empty())
        sample->pitchClasses = pitchClasses;
    else if (readDescription)
        sample->pitchClasses = SampleFolderDescription::readPitchContent (
            SampleFolderDescription::findEntryForName (SampleFolderDescription::readForAudioFile (file), name)).pitchClasses;

    if (! decodeInto (*sample, *reader))
        return false;

    reader.reset();

    const juce::SpinLock::ScopedLockType sl (lock);
    if (findSample (name) == nullptr) // a stored sample is never replaced: voices may point at it
    {
        namesByFolder[folderKey].add (name);
        samplesByFolder[folderKey].push_back (sample.get());
        samplesByName.emplace (name, std::move (sample));
        ++contentVersion;
    }
    return true;
}

juce::AudioFormatReader* SampleLibrary::createReaderFor (const juce::File& file)
{
    // As AudioFormatManager::createReaderFor (file): the first format taking the file's extension.
    for (auto* format : formatManager)
    {
        if (! format->canHandleFile (file))
            continue;

        std::unique_ptr<juce::InputStream> stream (file.createInputStream().release());
        if (stream != nullptr && ! isUncompressedFormat (format->getFormatName()))
            stream = std::make_unique<juce::BufferedInputStream> (stream.release(), compressedReadBufferBytes, true);

        if (stream != nullptr)
            if (auto* reader = format->createReaderFor (stream.release(), true))
                return reader;
    }
    return nullptr;
}

bool SampleLibrary::decodeInto (LibrarySample& sample, juce::AudioFormatReader& reader)
{
    const auto channels = (int) reader.numChannels;
    if (channels <= 0 || channels > maxChannels || ! (reader.sampleRate > 0.0) || ! std::isfinite (reader.sampleRate))
        return false;

    const auto fileBytes = sample.file.getSize();
    const auto length = boundedLength (reader, fileBytes);
    if (length <= 0)
        return false;

    sample.sampleRate = reader.sampleRate;
    sample.numChannels = channels;

    if (! isUncompressedFormat (reader))
        return decodeCompressed (sample, reader, length, fileBytes);

    try
    {
        sample.buffer = std::make_unique<juce::AudioBuffer<float>> (channels, length);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    prefaultForWriting (*sample.buffer); // the length is bounded by the file's size

    // Decode straight into the sample's buffer, a chunk at a time, taking the overview peaks of
    // each chunk while it is still in cache. Plain PCM WAV data is converted from the file in one
    // pass; anything else goes through JUCE's reader.
    const auto wavLayout = reader.getFormatName() == "WAV file" && reader.input != nullptr
                               ? PcmWavDecoder::findLayout (*reader.input, reader)
                               : std::nullopt;
    std::optional<PcmWavDecoder> wavDecoder;
    if (wavLayout.has_value())
        wavDecoder.emplace (*wavLayout);

    OverviewBuilder overview (length);
    std::array<float*, maxChannels> destinations {};

    for (int start = 0; start < length; start += decodeChunkFrames)
    {
        const auto count = juce::jmin (decodeChunkFrames, length - start);
        for (int ch = 0; ch < channels; ++ch)
            destinations[(size_t) ch] = sample.buffer->getWritePointer (ch, start);

        if (wavDecoder.has_value())
            wavDecoder->read (*reader.input, destinations.data(), start, count);
        else
            reader.read (destinations.data(), channels, start, count);
        overview.addFrames (*sample.buffer, start, count);
    }

    sample.overview = overview.take();
    return true;
}

bool SampleLibrary::decodeCompressed (LibrarySample& sample, juce::AudioFormatReader& reader, int maxFrames, juce::int64 fileBytes)
{
    // A compressed file's header may claim any length. The buffer starts at the claimed length
    // when the file could plausibly hold it (so a truthful file decodes without growing and
    // copying); past that, memory grows only with the frames that really decode. JUCE's readers
    // fill what they cannot decode with zeros, so once the file has been read to its end, a chunk
    // of nothing but zeros means the decoder has run dry; the zeros it filled in after the last
    // decoded frame are dropped.
    const int channels = sample.numChannels;
    auto buffer = std::make_unique<juce::AudioBuffer<float>>();
    const auto plausibleFrames = fileBytes * plausibleExpansion / ((juce::int64) channels * (juce::int64) sizeof (float));
    if (! resizeKeeping (*buffer, channels, (int) juce::jlimit ((juce::int64) 1, (juce::int64) maxFrames, plausibleFrames)))
        return false;

    std::array<float*, maxChannels> destinations {};
    int frames = 0, chunkStart = 0;
    int framesWhenFileEnded = -1; // the start of the chunk during which the file was read to its end

    while (frames < maxFrames)
    {
        const bool fileEnded = reader.input == nullptr || reader.input->isExhausted();
        if (fileEnded && framesWhenFileEnded < 0)
            framesWhenFileEnded = chunkStart;
        chunkStart = frames;

        const auto count = juce::jmin (fileEnded ? tailChunkFrames : decodeChunkFrames, maxFrames - frames);
        if (frames + count > buffer->getNumSamples()
            && ! resizeKeeping (*buffer, channels, (int) juce::jmin ((juce::int64) maxFrames,
                                                                     juce::jmax ((juce::int64) frames * 2, (juce::int64) (frames + count)))))
            return false;

        for (int ch = 0; ch < channels; ++ch)
            destinations[(size_t) ch] = buffer->getWritePointer (ch, frames);
        reader.read (destinations.data(), channels, frames, count);

        if (fileEnded && isSilent (*buffer, frames, count))
            break;
        frames += count;
    }

    if (frames < maxFrames && framesWhenFileEnded >= 0)
        frames = withoutTrailingZeros (*buffer, framesWhenFileEnded, frames);

    if (frames <= 0 || ! resizeKeeping (*buffer, channels, frames))
        return false;

    sample.buffer = std::move (buffer);
    sample.computeOverview();
    return true;
}

bool SampleLibrary::loadFolder (const juce::File& folder, const juce::String& folderKey)
{
    const auto description = SampleFolderDescription::readForFolder (folder);
    auto* object = description.getDynamicObject();
    if (object == nullptr)
        return false;

    SampleFolderDescription::SampleFileResolver resolver (audioDirectoryOf (folder));
    int count = 0;

    for (const auto& member : object->getProperties())
    {
        if (! SampleFolderDescription::isSampleEntry (member.name, member.value))
            continue;

        const auto pitch = SampleFolderDescription::readPitchContent (member.value);
        if (pitch.isInvalid())
            continue;

        const auto file = resolver.resolve (member.name.toString());
        if (file == juce::File())
            continue;

        if (loadSample (file, pitch.pitchClasses, folderKey, false))
            ++count;
    }

    // Only this thread writes the maps, so the copy can be sorted and its samples looked up
    // outside the lock.
    juce::StringArray sorted;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        const auto it = namesByFolder.find (folderKey);
        if (it == namesByFolder.end())
            return count > 0;
        sorted = it->second;
    }

    std::sort (sorted.begin(), sorted.end(), compareNatural);

    std::vector<const LibrarySample*> samples;
    samples.reserve ((size_t) sorted.size());
    for (const auto& name : sorted)
        samples.push_back (findSample (name));

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        namesByFolder[folderKey].swapWith (sorted);
        samplesByFolder[folderKey].swap (samples);
    }

    return count > 0;
}

void SampleLibrary::clear()
{
    std::map<juce::String, std::unique_ptr<LibrarySample>> samples;
    std::map<juce::String, juce::StringArray> names;
    std::map<juce::String, std::vector<const LibrarySample*>> folderSamples;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        samples.swap (samplesByName);
        names.swap (namesByFolder);
        folderSamples.swap (samplesByFolder);
        ++contentVersion;
    }
    // freed here, outside the lock
}

SamplePick SampleLibrary::findNextFittingSample (const juce::String& folderKey, int start,
                                                 const HarmonyPitches& harmony, int& next)
{
    const juce::SpinLock::ScopedTryLockType tl (lock);
    if (! tl.isLocked())
    {
        next = start;
        return {};
    }

    const auto it = samplesByFolder.find (folderKey);
    if (it == samplesByFolder.end() || it->second.empty())
    {
        next = 0;
        return {};
    }

    const auto& samples = it->second;
    const auto count = (int) samples.size();
    if (start < 0 || start >= count)
        start = 0;

    TranspositionBuffer scratch;
    for (int i = 0, c = start; i < count; ++i, c = c + 1 < count ? c + 1 : 0)
    {
        const auto& sample = *samples[(size_t) c];
        if (const auto t = chooseFittingTransposition (sample.pitchClasses, harmony, scratch))
        {
            next = c + 1 < count ? c + 1 : 0;
            return { &sample, sample.name, *t };
        }
    }

    next = start;
    return {};
}

juce::String SampleLibrary::pickRandomSampleName (const juce::String& folderKey)
{
    const juce::SpinLock::ScopedTryLockType tl (lock);
    if (! tl.isLocked())
        return {};

    const auto it = namesByFolder.find (folderKey);
    if (it == namesByFolder.end() || it->second.isEmpty())
        return {};

    return it->second[random.nextInt (it->second.size())];
}

//==============================================================================
juce::StringArray SampleLibrary::listSampleFolders (const juce::File& root)
{
    if (root == cachedFolderRoot && ! cachedFolderList.isEmpty())
        return cachedFolderList;

    return rescanSampleFolders (root);
}

juce::StringArray SampleLibrary::rescanSampleFolders (const juce::File& root)
{
    if (! root.isDirectory())
        return {};

    cachedFolderList = findSampleFolders (root);
    cachedFolderRoot = root;
    return cachedFolderList;
}

juce::StringArray SampleLibrary::findSampleFolders (const juce::File& root)
{
    juce::StringArray names;
    if (! root.isDirectory())
        return names;

    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findDirectories))
        if (isSampleFolder (entry.getFile()))
            names.add (entry.getFile().getFileName());

    std::sort (names.begin(), names.end(), compareNatural);
    return names;
}

juce::int64 SampleLibrary::folderCreationTime (const juce::File& folder)
{
    struct statx info {};
    if (::statx (AT_FDCWD, folder.getFullPathName().toRawUTF8(), 0, STATX_BTIME, &info) != 0
        || (info.stx_mask & STATX_BTIME) == 0)
        return 0;

    return (juce::int64) info.stx_btime.tv_sec * 1000 + (juce::int64) info.stx_btime.tv_nsec / 1000000;
}

juce::StringArray SampleLibrary::listOneShotFolders (const juce::File& root)
{
    return listOneShotFolders (root, folderCreationTime);
}

juce::StringArray SampleLibrary::listOneShotFolders (const juce::File& root, const FolderTimeSource& timeOf)
{
    if (! root.isDirectory())
        return {};

    std::vector<OneShotFolderEntry> entries;
    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        if (! isSampleFolder (folder) || ! isOneShotFolder (folder))
            continue;

        auto time = timeOf (folder);
        if (time == 0)
            time = folder.getLastModificationTime().toMilliseconds();
        entries.push_back ({ folder.getFileName(), time });
    }

    std::sort (entries.begin(), entries.end(), [] (const OneShotFolderEntry& a, const OneShotFolderEntry& b)
    {
        return a.time != b.time ? a.time < b.time : compareNatural (a.name, b.name);
    });

    juce::StringArray names;
    for (const auto& entry : entries)
        names.add (entry.name);
    return names;
}

bool SampleLibrary::isSampleFolder (const juce::File& directory)
{
    if (directory.getFileName().startsWithChar ('.') || ! directory.isDirectory())
        return false;

    if (SafeJson::isRegularFile (directory.getChildFile (SampleFolderDescription::fileName)) || containsAudioFile (directory))
        return true;

    const auto audioDirectory = audioDirectoryOf (directory);
    return audioDirectory != directory && containsAudioFile (audioDirectory);
}

bool SampleLibrary::isOneShotFolder (const juce::File& folder)
{
    if (const auto type = SampleFolderDescription::libraryTypeText (SampleFolderDescription::readForFolder (folder)))
        return *type == "oneshot";

    return folder.getFileName().containsIgnoreCase ("oneshot");
}

juce::File SampleLibrary::audioDirectoryOf (const juce::File& folder)
{
    const auto exact = folder.getChildFile (audioSubFolderName);
    if (exact.isDirectory())
        return exact;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
        if (entry.getFile().getFileName().equalsIgnoreCase (audioSubFolderName))
            return entry.getFile();

    return folder;
}

bool SampleLibrary::hasAudioExtension (const juce::File& file)
{
    const auto name = file.getFileName();
    for (const auto* extension : audioExtensions)
        if (name.endsWithIgnoreCase (extension))
            return true;
    return false;
}

juce::String SampleLibrary::sampleNameForFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto slash = path.lastIndexOfChar ('/');
    const auto dot = path.lastIndexOfChar ('.');
    return slash + 1 < dot ? path.substring (slash + 1, dot) : file.getFileName();
}

int SampleLibrary::noteNameToPitchClass (const juce::String& text)
{
    if (text.isEmpty())
        return -1;

    const auto lower = text.toLowerCase();
    int pc;
    switch (lower[0])
    {
        case 'a': pc = 9; break;
        case 'b': pc = 11; break;
        case 'c': pc = 0; break;
        case 'd': pc = 2; break;
        case 'e': pc = 4; break;
        case 'f': pc = 5; break;
        case 'g': pc = 7; break;
        default:  return -1;
    }

    if (lower.length() > 1)
    {
        const auto accidental = lower[1];
        if (accidental == 's' || accidental == '#')      pc = (pc + 1) % 12;
        else if (accidental == 'b' || accidental == 'f') pc = (pc + 11) % 12;
    }

    return pc;
}

bool SampleLibrary::compareNatural (const juce::String& a, const juce::String& b)
{
    // Digit runs compare by value as digit strings (leading zeros skipped, then length, then
    // digits), so any length is fine; other characters compare lower-cased. A text that runs out
    // first sorts first; texts that tie throughout order by length, so a1 < a01.
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

    auto pa = a.getCharPointer();
    auto pb = b.getCharPointer();

    while (! pa.isEmpty() && ! pb.isEmpty())
    {
        if (isDigit (*pa) && isDigit (*pb))
        {
            while (*pa == '0' && isDigit (pa[1])) ++pa;
            while (*pb == '0' && isDigit (pb[1])) ++pb;

            auto ea = pa, eb = pb;
            int lengthA = 0, lengthB = 0;
            while (isDigit (*ea)) { ++ea; ++lengthA; }
            while (isDigit (*eb)) { ++eb; ++lengthB; }

            if (lengthA != lengthB)
                return lengthA < lengthB;

            for (; pa != ea; ++pa, ++pb)
                if (*pa != *pb)
                    return *pa < *pb;

            pb = eb;
            continue;
        }

        const auto ca = (juce::uint16) juce::CharacterFunctions::toLowerCase (*pa);
        const auto cb = (juce::uint16) juce::CharacterFunctions::toLowerCase (*pb);
        if (ca != cb)
            return ca < cb;

        ++pa;
        ++pb;
    }

    if (pa.isEmpty() != pb.isEmpty())
        return pa.isEmpty();

    return a.length() < b.length();
}
