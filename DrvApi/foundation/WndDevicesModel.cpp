// Model-search callbacks: which model record describes a device, by the
// identifiers that one driver family knows it by.
#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndDevices.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Trace.h"

// Each callback is handed to the model search as this type.
static_assert(std::is_same_v<decltype(&WndCompareDeviceModel), PFN_ModelCompareCallback>);
static_assert(std::is_same_v<decltype(&WndGetNextModelValue), PFN_ModelCompareCallback>);

namespace {

// A PS/2 keyboard's SubId is its sub-identifier plus this offset.
constexpr uint32_t kPs2KeyboardSubIdOffset = 256;

constexpr uint32_t kModelIndexMask = 0x00FFFFFF;

uint32_t LowWord(uint32_t ulValue)
{
    return ulValue & 0xFFFF;
}

uint32_t HighWord(uint32_t ulValue)
{
    return ulValue >> 16;
}

bool IsEmptyText(const char* pszText)
{
    return pszText == nullptr || pszText[0] == '\0';
}

// Equal over at most kWndMaxModelPath characters.
bool SamePath(const char* pszA, const char* pszB)
{
    return std::strncmp(pszA, pszB, kWndMaxModelPath) == 0;
}

// The vendor, product and release test shared by both attribute contexts.
bool SameUsbIdentity(const tModelInfo* pIdent, const tWndHidAttributes& attributes)
{
    if (attributes.VendorID != pIdent->VID || attributes.ProductID != pIdent->PID)
        return false;
    if (pIdent->BcdDevice == 0)
        return true;
    return (attributes.VersionNumber & pIdent->BcdDeviceMask) == (pIdent->BcdDevice & pIdent->BcdDeviceMask);
}

} // namespace

BOOL WndCompareDeviceModel(tModelInfo* pIdent, uint32_t ulContext, void* pContext)
{
    if (!QD_ASSERT(NULL != pIdent))
        return FALSE;
    const uint32_t ulSub = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pContext));
    return pIdent->Model == ulContext && pIdent->Sub == ulSub;
}

BOOL WndCompareModelPID(tModelInfo* pIdent, uint32_t ulContext, void*)
{
    if (!QD_ASSERT(NULL != pIdent))
        return FALSE;
    return pIdent->PID == ulContext;
}

BOOL WndCompareModelPNID(tModelInfo* pIdent, uint32_t ulContext, void*)
{
    if (!QD_ASSERT(NULL != pIdent))
        return FALSE;
    return pIdent->PnId == ulContext;
}

BOOL WndCompareModelSubID(tModelInfo* pIdent, uint32_t ulContext, void*)
{
    if (!QD_ASSERT(NULL != pIdent))
        return FALSE;
    return pIdent->SubId == ulContext;
}

BOOL WndCompareModelID(tModelInfo* pIdent, uint32_t ulContext, void*)
{
    if (!QD_ASSERT(NULL != pIdent))
        return FALSE;
    return pIdent->DevId == ulContext;
}

BOOL WndCompareQuadID(tModelInfo* pIdent, uint32_t ulContext, void* pContext)
{
    if (!QD_ASSERT(NULL != pIdent))
        return FALSE;
    if (pIdent->QID != ulContext)
        return FALSE;
    const char* pszPath = static_cast<const char*>(pContext);
    if (IsEmptyText(pszPath) || pIdent->sFeatureCachePath == nullptr)
        return TRUE;
    return SamePath(pIdent->sFeatureCachePath, pszPath);
}

BOOL WndCompareModelPS2(tModelInfo* pIdent, uint32_t ulContext, void*)
{
    if (!QD_ASSERT(NULL != pIdent))
        return FALSE;
    const uint32_t ulType = QD_MODEL_TYPE(pIdent->Model);
    const uint32_t ulDevId = LowWord(ulContext);
    if (pIdent->DevId != 0 && pIdent->DevId == ulDevId && ulType == QD_DEVICETYPE_RECEIVER)
        return TRUE;
    return pIdent->DevId == ulDevId && pIdent->SubId == HighWord(ulContext) + kPs2KeyboardSubIdOffset
           && ulType == QD_DEVICETYPE_KEYBOARD;
}

BOOL WndCompareModelVidPid(tModelInfo* pIdent, uint32_t ulContext, void* pContext)
{
    if (!QD_ASSERT(NULL != pIdent))
        return FALSE;
    if (ulContext != sizeof(tWndHidAttributes) || pContext == nullptr)
        return FALSE;
    return SameUsbIdentity(pIdent, *static_cast<const tWndHidAttributes*>(pContext));
}

BOOL WndCompareModelVidPidPath(tModelInfo* pIdent, uint32_t ulContext, void* pContext)
{
    if (!QD_ASSERT(NULL != pIdent))
        return FALSE;
    if (ulContext != sizeof(tWndHidAttributesPath) || pContext == nullptr)
        return FALSE;
    const auto& context = *static_cast<const tWndHidAttributesPath*>(pContext);
    if (!SameUsbIdentity(pIdent, context.Attributes))
        return FALSE;
    if (context.szPath[0] == '\0' || IsEmptyText(pIdent->sFeatureCachePath))
        return TRUE;
    return SamePath(context.szPath, pIdent->sFeatureCachePath);
}

BOOL WndGetNextModelValue(tModelInfo* pIdent, uint32_t, void* pContext)
{
    if (!QD_ASSERT(NULL != pIdent))
        return FALSE;
    if (!QD_ASSERT(NULL != pContext))
        return FALSE;
    auto* pNext = static_cast<QD_DEVICE_MODEL*>(pContext);
    const uint32_t ulType = QD_MODEL_TYPE(*pNext);
    const uint32_t ulIndex = *pNext & kModelIndexMask;
    if (QD_MODEL_TYPE(pIdent->Model) == ulType && (pIdent->Model & kModelIndexMask) >= ulIndex)
        *pNext = (ulType << 24) | (((pIdent->Model & kModelIndexMask) + 1) & kModelIndexMask);
    return FALSE;
}
