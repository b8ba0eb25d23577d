/*
 * Finds embedded data by scanning the original file names, then fetches it under the resource name
 * at the same index, because getNamedResource does not take original file names.
 */
#include "ui/EmbeddedResources.h"

#include <cstring>

#if ORVEL_HAS_BINARY_DATA
 #include "BinaryData.h"
#endif

EmbeddedResource findEmbeddedResource (const char* originalFileName)
{
#if ORVEL_HAS_BINARY_DATA
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (std::strcmp (BinaryData::originalFilenames[i], originalFileName) != 0)
            continue;

        int size = 0;
        if (const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size); data != nullptr && size > 0)
            return { data, (size_t) size };
    }
#else
    (void) originalFileName;
#endif
    return {};
}
