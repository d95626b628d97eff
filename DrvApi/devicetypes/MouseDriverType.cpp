// The mouse driver type: who owns the pointer speed, the system or the
// maker's drivers, and with it the cursor monitor's mode.
#define QD_TRACE_SOURCE ".\\Mouse"

#include "CursorCohab.h"
#include "Device.h"
#include "DrvApi.h"
#include "MainProc.h"
#include "Mouse.h"
#include "Trace.h"
#include "WndCursorSettings.h"
#include "WndRegistry.h"

namespace {

// The plug-ins that apply the driver type, in the order they hear of it.
constexpr QD_UMD_TYPE kDriverTypeSlots[] = {UMD_POINTLANE, UMD_MOUFILT};

void TellPlugins(QD_MOUSE_DRIVER_TYPE_PARAM* pRecord, uint32_t* pulSize)
{
    for (QD_UMD_TYPE slot : kDriverTypeSlots) {
        const PFN_UmdDeviceControl pfnControl = g_pMain->HwApi[slot].DeviceControl;
        if (pfnControl == nullptr)
            continue;
        // What a plug-in makes of the type is its own; its answer changes nothing here.
        uint32_t ulSize = pulSize ? *pulSize : sizeof(*pRecord);
        pfnControl(nullptr, QD_SET_MOUSE_DRIVER_TYPE, pRecord, &ulSize, UMD_PHASE_DIRECT, nullptr);
    }
}

void FollowWithMonitor(CCursorCohab* pCohab, uint32_t ulType)
{
    BOOL bStatus = TRUE;
    switch (ulType) {
    case MOUSE_SPEED_SYSTEM:
        bStatus = pCohab->StopMouseSwitchingMonitor(FALSE);
        break;
    case MOUSE_SPEED_DRIVER:
        bStatus = pCohab->StartMouseSwitchingMonitor(COHAB_MODE_CPL_ONLY);
        break;
    case MOUSE_SPEED_COHAB_INUSE:
        bStatus = pCohab->StartMouseSwitchingMonitor(COHAB_MODE_INUSE_EVENT);
        break;
    case MOUSE_SPEED_COHAB_RAWINPUT:
        bStatus = pCohab->StartMouseSwitchingMonitor(COHAB_MODE_RAW_INPUT);
        break;
    default:
        break;
    }
    QD_ASSERT(bStatus);
}

} // namespace

QD_STATUS MouseSetDriverType(QD_MOUSE_DRIVER_TYPE_PARAM* pRecord, uint32_t* pulSize)
{
    if (pRecord == nullptr) {
        QD_TRACE_ERROR("DrvType pointer is NULL");
        return QD_INVALID_PARAMETER;
    }
    if (!QD_ASSERT(g_pMain != NULL && g_pMainShare != NULL))
        return QD_INTERNAL_ERROR;
    const uint32_t ulOld =
        InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_pMainShare->dwDriverType), 0, 0);
    const uint32_t ulNew = pRecord->ulDriverType;
    CCursorCohab* pCohab = MainGetCursorCohab();
    // The control panel's Forget and Confirm are actions, not types.
    if (!pCohab->PrepareForTransition(ulOld, ulNew))
        return QD_SUCCESS;
    if (!WndSetDriverType(static_cast<LONG>(ulNew))) {
        QD_TRACE_ERROR("Failed to set the registry key for DriverType");
        return QD_REGISTRY_ERROR;
    }
    if (ulNew == MOUSE_SPEED_SYSTEM)
        DeviceParseList(MouseClearQuelSpeedCallback, 0, nullptr, QD_DEVICE_LOCK);
    else if (ulNew == MOUSE_SPEED_DRIVER)
        // Settings that are not cleared are the user's own (another mouse
        // was in use under cohabitation): they are saved before the clear,
        // so that the system scheme gives them back later.
        WndClearCursorSettings(WndAreCursorSettingsCleared());
    TellPlugins(pRecord, pulSize);
    FollowWithMonitor(pCohab, ulNew);
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&g_pMainShare->dwDriverType),
                        static_cast<LONG>(ulNew));
    return QD_SUCCESS;
}

QD_STATUS MouseApplyStoredDriverType()
{
    DWORD dwType = MOUSE_SPEED_SYSTEM;
    WndGetDriverType(&dwType, nullptr);
    QD_MOUSE_DRIVER_TYPE_PARAM record{};
    record.ulSize = sizeof(record);
    record.ulDriverType = dwType;
    uint32_t ulSize = sizeof(record);
    return MouseSetDriverType(&record, &ulSize);
}
