// A read-only look at the main shared memory, for conditions a test polls.
#include "SysHarness.h"

namespace sys {

MainShareView::MainShareView()
    : m_Mapping(OpenFileMappingA(FILE_MAP_READ, FALSE, "QD_ZARN_SharedGblMem")),
      m_View(m_Mapping ? MapViewOfFile(m_Mapping.Get(), FILE_MAP_READ, 0, 0, sizeof(tMainShare)) : nullptr)
{
}

std::vector<ClientRecord> ClientRecords()
{
    std::vector<ClientRecord> records;
    const MainShareView view;
    const tMainShare* pShare = view.Get();
    if (pShare == nullptr)
        return records;
    for (const tClientListSlot& slot : pShare->clientsStorage) {
        if (slot.Header.This == QD_INVALID_POS)
            continue;
        records.push_back(
            ClientRecord{slot.Client.dwProcessId, slot.Client.bNewClient != 0, slot.Client.bUnloading != 0});
    }
    return records;
}

std::optional<QD_POSITION> DeviceSettingsMark(QD_DUID DUID)
{
    const MainShareView view;
    const tMainShare* pShare = view.Get();
    if (pShare == nullptr)
        return std::nullopt;
    for (const tDeviceListSlot& slot : pShare->devicesStorage) {
        if (slot.Header.This != QD_INVALID_POS && slot.Device.ThisPos == DUID)
            return slot.Device.ClientChangedDeviceSetting[0];
    }
    return std::nullopt;
}

bool ReadDeviceRecord(QD_DUID DUID, tDevice* pDevice)
{
    const MainShareView view;
    const tMainShare* pShare = view.Get();
    if (pShare == nullptr)
        return false;
    for (const tDeviceListSlot& slot : pShare->devicesStorage) {
        if (slot.Header.This == QD_INVALID_POS || slot.Device.DUID != DUID)
            continue;
        *pDevice = slot.Device;
        return true;
    }
    return false;
}

} // namespace sys
