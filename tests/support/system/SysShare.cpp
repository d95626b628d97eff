// A read-only look at the main shared memory, for conditions a test polls.
#include "SysHarness.h"

namespace sys {

std::vector<ClientRecord> ClientRecords()
{
    std::vector<ClientRecord> records;
    UniqueHandle mapping(OpenFileMappingA(FILE_MAP_READ, FALSE, "QD_ZARN_SharedGblMem"));
    if (!mapping)
        return records;
    MappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, sizeof(tMainShare)));
    if (!view)
        return records;
    const auto* pShare = static_cast<const tMainShare*>(view.Get());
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
    UniqueHandle mapping(OpenFileMappingA(FILE_MAP_READ, FALSE, "QD_ZARN_SharedGblMem"));
    if (!mapping)
        return std::nullopt;
    MappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, sizeof(tMainShare)));
    if (!view)
        return std::nullopt;
    const auto* pShare = static_cast<const tMainShare*>(view.Get());
    for (const tDeviceListSlot& slot : pShare->devicesStorage) {
        if (slot.Header.This != QD_INVALID_POS && slot.Device.ThisPos == DUID)
            return slot.Device.ClientChangedDeviceSetting[0];
    }
    return std::nullopt;
}

bool ReadDeviceRecord(QD_DUID DUID, tDevice* pDevice)
{
    UniqueHandle mapping(OpenFileMappingA(FILE_MAP_READ, FALSE, "QD_ZARN_SharedGblMem"));
    if (!mapping)
        return false;
    MappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, sizeof(tMainShare)));
    if (!view)
        return false;
    const auto* pShare = static_cast<const tMainShare*>(view.Get());
    for (const tDeviceListSlot& slot : pShare->devicesStorage) {
        if (slot.Header.This == QD_INVALID_POS || slot.Device.DUID != DUID)
            continue;
        *pDevice = slot.Device;
        return true;
    }
    return false;
}

} // namespace sys
