// A plain device INI file: comments, sections, the unsupported section and
// model sections with every key and value grammar they hold.
#include <vector>

#include "FuzzIniText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    // A buffer of exactly the file's size, as the loader reads it: the parse
    // must not step past its end.
    std::vector<char> text(pData, pData + cbData);
    FuzzCheckIniText(text.data(), text.size());
    return 0;
}
