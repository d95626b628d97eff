// Minterms of a device: the sets of plug-ins any one of which, once started,
// makes the device complete (main process).
#define QD_TRACE_SOURCE ".\\Device"

#include "Device.h"
#include "DeviceCaps.h"
#include "DeviceInternal.h"
#include "Trace.h"

namespace {

// The generic models of a mouse, keyboard, receiver and display: a device
// still carrying one has no model yet and cannot be complete.
bool IsStillGeneric(QD_DEVICE_MODEL Model)
{
    const uint32_t ulType = Model >> 24;
    return (Model & 0x00FFFFFFu) == 0 && ulType >= QD_DEVICETYPE_MOUSE && ulType <= QD_DEVICETYPE_DISPLAY;
}

uint32_t MintermCount(const tDevice* pDevice)
{
    return pDevice->MintermListCount < DEVICE_MINTERM_SLOTS ? pDevice->MintermListCount
                                                            : DEVICE_MINTERM_SLOTS;
}

// A met minterm that does not cover every started plug-in: expected only of
// a probe, whose plug-ins may go beyond its minterms.
void TraceExceededMinterm(const tDevice* pDevice, uint32_t ulMinterm, uint32_t ulStarted)
{
    if (ulMinterm == ulStarted || pDevice->bProbeDevice != 0)
        return;
    if (OwnCapabilityHas(pDevice, CAP_HIDE, QD_HIDECAP_PROBE)) {
        QD_TRACE_INFO("Device %.*s drivers exceed %s minterm - has %s started", kModelNameChars,
                      pDevice->sModelName, MintermToString(ulMinterm), MintermToString(ulStarted));
        QD_TRACE_INFO("Its normal for a QD_HIDECAP_PROBE device to have minterms exceeded");
        return;
    }
    QD_TRACE_ERROR("Device %.*s drivers exceed %s minterm - has %s started", kModelNameChars,
                   pDevice->sModelName, MintermToString(ulMinterm), MintermToString(ulStarted));
}

} // namespace

BOOL IsUMDInMintermList(tDevice* pDevice, uint32_t DeviceUMD)
{
    if (!QD_ASSERT(pDevice != NULL) || !IsUmdSlot(DeviceUMD))
        return FALSE;
    const uint32_t ulCount = MintermCount(pDevice);
    if (ulCount == 0)
        return TRUE;
    for (uint32_t i = 0; i < ulCount; ++i) {
        if ((pDevice->MintermList[i] & UMD_BIT(DeviceUMD)) != 0)
            return TRUE;
    }
    return FALSE;
}

BOOL IsDeviceMintermComplete(tDevice* pDevice)
{
    if (!QD_ASSERT(pDevice != NULL))
        return FALSE;
    if (IsStillGeneric(pDevice->Model)) {
        QD_TRACE(TRACE_DEVICE, "IsDeviceMintermComplete - Exit FALSE (still generic model)\n");
        return FALSE;
    }
    if (pDevice->Model == 1)
        return TRUE;
    if (!pDevice->MintermListLoaded) {
        QD_TRACE(TRACE_DEVICE, "IsDeviceMintermComplete - Exit FALSE (minterm list not loaded)\n");
        return FALSE;
    }
    const uint32_t ulStarted = pDevice->UMDstarted | pDevice->UMDflavor;
    const uint32_t ulCount = MintermCount(pDevice);
    if (ulCount == 0) {
        QD_TRACE(TRACE_DEVICE, "IsDeviceMintermComplete - Exit TRUE (minterm list empty)\n");
        return TRUE;
    }
    if ((pDevice->UMDstarted & UMD_BIT(UMD_DEBUG)) != 0) {
        QD_TRACE(TRACE_DEVICE, "IsDeviceMintermComplete - Exit TRUE (Simulared Device)\n");
        return TRUE;
    }
    bool bMet = false;
    for (uint32_t i = 0; i < ulCount; ++i) {
        const uint32_t ulMinterm = pDevice->MintermList[i];
        if ((ulMinterm | ulStarted) != ulStarted)
            continue;
        bMet = true;
        TraceExceededMinterm(pDevice, ulMinterm, ulStarted);
    }
    QD_TRACE(TRACE_DEVICE, bMet ? "IsDeviceMintermComplete - Exit TRUE (minterm met)\n"
                                : "IsDeviceMintermComplete - Exit FALSE (minterm not met)\n");
    return bMet ? TRUE : FALSE;
}
