// The "device" event of a device's first start and of its departure.
#define QD_TRACE_SOURCE ".\\Device"

#include "DeviceAnalytics.h"
#include "MainAnalytics.h"
#include "Trace.h"

void DeviceSendAnalyticsEvent(const tDevice* pDevice, const char* pszName)
{
    // A slave device is reported through its master.
    if (pDevice == nullptr || pDevice->MasterDevice != QD_INVALID_DUID_VALUE || !MainAnalyticsHasContext())
        return;
    uint32_t ulConsent = 0;
    if (QD_IsWAClientEnabled(&ulConsent) != QD_SUCCESS || ulConsent == 0)
        return;
    char* pszPid = nullptr;
    if (CreateDevicePidString(pDevice, &pszPid) != QD_SUCCESS)
        return;
    char szInfo[kDeviceAnalyticsInfoChars];
    const bool bInfo = DeviceBuildAnalyticsInfo(pDevice, nullptr, szInfo, sizeof(szInfo)) == 0;
    QD_STATUS ldStatus = MainAnalyticsAddEvent("device", pszName, pszPid, ConvertBusToStr(pDevice->BusType),
                                               bInfo ? szInfo : nullptr);
    QD_TRACE(TRACE_DEVICE, "QD_AddEventWAClient: %d\n", static_cast<int>(ldStatus));
    QD_ASSERT(QD_SUCCESS == ldStatus);
    ldStatus = FreeDevicePidString(pszPid);
    QD_ASSERT(QD_SUCCESS == ldStatus);
}
