// Enumeration of the device list: counts and positions of the devices that
// clients may see.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include <cstddef>

#include "DrvApi.h"
#include "DrvIntf.h"
#include "DrvIntfExport.h"
#include "Guards.h"
#include "ListMgr.h"
#include "Trace.h"

namespace {

// ulDeviceFamily and the dwDeviceFamilyFlags bit of a Velto device, as the
// plug-ins report them.
constexpr uint32_t kVeltoDeviceFamily = 4;
constexpr uint32_t kVeltoFamilyFlag = 0x1;

// The device-list mutex for one walk. When it cannot be taken in time the
// walk runs without it, after an assertion line: every step of the list code
// checks the positions it follows, and each walk here is bounded.
class DeviceListWalk
{
  public:
    DeviceListWalk() : m_region(g_pGbl->hDeviceListMutex)
    {
        const BOOL bGotMutex = m_region.IsHeld() ? TRUE : FALSE;
        QD_ASSERT(bGotMutex == TRUE);
    }
    tMainShare* Base() const { return g_pMainShare; }
    tList* List() const { return &g_pMainShare->deviceList; }

  private:
    CriticalRegionGuard m_region;
};

bool IsVisible(const tDevice* pDevice)
{
    return pDevice->bVisible == 1;
}

bool IsVisibleVelto(const tDevice* pDevice)
{
    return IsVisible(pDevice) && pDevice->ulDeviceFamily == kVeltoDeviceFamily
           && (pDevice->dwDeviceFamilyFlags & kVeltoFamilyFlag) != 0;
}

QD_STATUS CountDevices(uint32_t* pCount, bool (*pfnCounts)(const tDevice*))
{
    if (QD_STATUS status = DrvIntfCheckLink(); status != QD_SUCCESS)
        return status;
    if (QD_STATUS status = AssertParamIsValid(pCount, sizeof(*pCount), PARAM_WRITE); status != QD_SUCCESS)
        return status;
    uint32_t ulCount = 0;
    DeviceListWalk walk;
    QD_POSITION position = ListGetFirstPosition(walk.List());
    QD_ASSERT(QD_INVALID_POS != position);
    for (uint32_t ulSeen = 0; position != QD_INVALID_POS && ulSeen < MAX_DEVICES; ++ulSeen) {
        const auto* pDevice =
            static_cast<const tDevice*>(ListGetAtMoveNext(walk.Base(), walk.List(), &position));
        if (pDevice && pfnCounts(pDevice))
            ++ulCount;
    }
    *pCount = ulCount;
    return QD_SUCCESS;
}

// From the device at *pPosition (or none) on to the first visible one.
tDevice* SkipHidden(const DeviceListWalk& walk, tDevice* pDevice, QD_POSITION* pPosition)
{
    for (uint32_t ulSeen = 0; pDevice && !IsVisible(pDevice) && ulSeen < MAX_DEVICES; ++ulSeen)
        pDevice = static_cast<tDevice*>(ListGetNext(walk.Base(), walk.List(), pPosition));
    if (!pDevice || !IsVisible(pDevice)) {
        *pPosition = QD_INVALID_POS;
        return nullptr;
    }
    return pDevice;
}

QD_STATUS GetFirstDevicePosition(QD_POSITION* pPos)
{
    if (QD_STATUS status = DrvIntfCheckLink(); status != QD_SUCCESS)
        return status;
    if (QD_STATUS status = AssertParamIsValid(pPos, sizeof(*pPos), PARAM_WRITE); status != QD_SUCCESS)
        return status;
    DeviceListWalk walk;
    QD_POSITION position = QD_INVALID_POS;
    auto* pDevice = static_cast<tDevice*>(ListGetFirst(walk.Base(), walk.List(), &position));
    QD_ASSERT(pDevice != NULL);
    SkipHidden(walk, pDevice, &position);
    *pPos = position;
    QD_TRACE(TRACE_API, "QD_GetFirstDevicePosition - FIRST:0x%08x.\n", static_cast<unsigned>(position));
    return QD_SUCCESS;
}

// Whether a position names a slot of the device list's storage: the form of
// every position the enumeration gives, live or gone since.
bool IsDeviceSlotPosition(QD_POSITION position)
{
    if ((position >> 32) != 0)
        return false;
    const QD_POSITION offset = position & POS_OFFSET_MASK;
    const QD_POSITION first = offsetof(tMainShare, devicesStorage);
    if (offset < first)
        return false;
    const QD_POSITION fromFirst = offset - first;
    return fromFirst % sizeof(tDeviceListSlot) == 0 && fromFirst / sizeof(tDeviceListSlot) < MAX_DEVICES;
}

// The item after the device slot at position. A live item is followed by
// its links; the slot of a device that has gone since keeps the links it had
// until it is taken again, and the walk goes on from them.
tDevice* NextAfter(const DeviceListWalk& walk, QD_POSITION* pPosition)
{
    if (ListAssertPosition(walk.Base(), walk.List(), *pPosition))
        return static_cast<tDevice*>(ListGetNext(walk.Base(), walk.List(), pPosition));
    const auto* pSlot = static_cast<const tListItem*>(PosToPtr(walk.Base(), *pPosition));
    *pPosition = pSlot->Next;
    return static_cast<tDevice*>(ListGetAt(walk.Base(), walk.List(), *pPosition));
}

QD_STATUS GetNextDevicePosition(QD_POSITION* pPos)
{
    if (QD_STATUS status = DrvIntfCheckLink(); status != QD_SUCCESS)
        return status;
    if (QD_STATUS status = AssertParamIsValid(pPos, sizeof(*pPos), PARAM_WRITE); status != QD_SUCCESS)
        return status;
    QD_POSITION position = *pPos;
    if (position == QD_INVALID_POS)
        return QD_SUCCESS;
    if (!IsDeviceSlotPosition(position)) {
        QD_TRACE_WARNING("QD_GetNextDevicePosition - 0x%08X is no device position.\n",
                         static_cast<unsigned>(position));
        return QD_INVALID_PARAMETER;
    }
    DeviceListWalk walk;
    SkipHidden(walk, NextAfter(walk, &position), &position);
    *pPos = position;
    QD_TRACE(TRACE_API, "QD_GetNextDevicePosition - NEXT:0x%08x.\n", static_cast<unsigned>(position));
    return QD_SUCCESS;
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_GetDeviceCount(uint32_t* pCount)
{
    return RunTracedExport("QD_GetDeviceCount", [&] { return CountDevices(pCount, IsVisible); });
}

QD_EXPORT QD_STATUS QD_API QD_GetVeltoDeviceCount(uint32_t* pCount)
{
    QD_TRACE_INFO("QD_GetVeltoDeviceCount entry.");
    return RunTracedExport("QD_GetVeltoDeviceCount", [&] { return CountDevices(pCount, IsVisibleVelto); });
}

QD_EXPORT QD_STATUS QD_API QD_GetFirstDevicePosition(QD_POSITION* pPos)
{
    return RunTracedExport("QD_GetFirstDevicePosition", [&] { return GetFirstDevicePosition(pPos); });
}

QD_EXPORT QD_STATUS QD_API QD_GetNextDevicePosition(QD_POSITION* pPos)
{
    return RunTracedExport("QD_GetNextDevicePosition", [&] { return GetNextDevicePosition(pPos); });
}
