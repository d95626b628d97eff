// Capability and minterm values back to text: the two services of the
// plug-ins' service table and the trace form of a minterm mask.
#define QD_TRACE_SOURCE ".\\DeviceCaps"

#include "DeviceCaps.h"

#include <atomic>

#include "Trace.h"

namespace {

// Results of DeviceBuildCapabilityString.
enum : uint32_t
{
    kCapsTextWritten = 0,
    kCapsTextBadArgument = 1,
    kCapsTextTooLong = 2,
};

// The trace texts of MintermToString, used in turn by every thread. A text
// is overwritten after kTraceBufferCount further calls; they only feed traces.
constexpr size_t kTraceBufferCount = 10;
char g_aszTraceBuffers[kTraceBufferCount][MINTERM_TRACE_SIZE];
std::atomic<uint32_t> g_ulNextTraceBuffer{0};

} // namespace

uint32_t DeviceBuildCapabilityString(const uint32_t* pulCaps, char* pszText)
{
    if (!QD_ASSERT(pulCaps && pszText))
        return kCapsTextBadArgument;
    std::span<const uint32_t, CAP_COUNT> values(pulCaps, CAP_COUNT);
    if (values[CAP_UNNAMED] != 0)
        QD_TRACE_ERROR("Capability %d nane not found", static_cast<int>(CAP_UNNAMED));
    if (CapsBuildString(values, pszText, DEVICE_CAPS_TEXT_SIZE) != CapBuildResult::Written) {
        QD_TRACE_ERROR("DeviceBuildCapabilityString - the text does not fit in %d characters.\n",
                       static_cast<int>(DEVICE_CAPS_TEXT_SIZE - 1));
        return kCapsTextTooLong;
    }
    return kCapsTextWritten;
}

void DeviceBuildMintermString(uint32_t ulUMDMask, char* pszText)
{
    if (!QD_ASSERT(pszText))
        return;
    if (!MintermBuildString(ulUMDMask, pszText, MINTERM_TEXT_SIZE))
        QD_TRACE_ERROR("DeviceBuildMintermString - the names of 0x%08X do not fit.\n", ulUMDMask);
}

const char* MintermToString(uint32_t ulMask)
{
    const uint32_t ulSlot = g_ulNextTraceBuffer.fetch_add(1) % kTraceBufferCount;
    char* pszText = g_aszTraceBuffers[ulSlot];
    MintermFormat(ulMask, pszText, MINTERM_TRACE_SIZE);
    return pszText;
}
