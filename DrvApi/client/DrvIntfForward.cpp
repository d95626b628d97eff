// Forwarders to the exports of the same name.
#include "DrvIntf.h"

void FwdQD_Main(HINSTANCE hInstance)
{
    QD_Main(hInstance);
}

QD_STATUS FwdQD_GetDeviceCount(uint32_t* pCount)
{
    return QD_GetDeviceCount(pCount);
}

QD_STATUS FwdQD_GetVeltoDeviceCount(uint32_t* pCount)
{
    return QD_GetVeltoDeviceCount(pCount);
}

QD_STATUS FwdQD_GetFirstDevicePosition(QD_POSITION* pPos)
{
    return QD_GetFirstDevicePosition(pPos);
}

QD_STATUS FwdQD_GetNextDevicePosition(QD_POSITION* pPos)
{
    return QD_GetNextDevicePosition(pPos);
}

QD_STATUS FwdQD_GetDeviceInfo(QD_POSITION Position, QD_DEVICE_INFO* pInfo)
{
    return QD_GetDeviceInfo(Position, pInfo);
}

QD_STATUS FwdQD_GetDeviceInfo2(QD_POSITION Position, QD_DEVICE_INFO2* pInfo)
{
    return QD_GetDeviceInfo2(Position, pInfo);
}

QD_STATUS FwdQD_GetDeviceDetails(QD_DUID DUID, void* pDetails)
{
    return QD_GetDeviceDetails(DUID, pDetails);
}

QD_STATUS FwdQD_DeviceControl(QD_DUID DUID, QD_FUNCTION Function, void* pParam)
{
    return QD_DeviceControl(DUID, Function, pParam);
}

QD_STATUS FwdQD_GetDeviceName(QD_DUID DUID, char* pszName, uint32_t cchName)
{
    return QD_GetDeviceName(DUID, pszName, cchName);
}

QD_STATUS FwdQD_GetDriverVersionString(char* pszVersion, uint32_t cchVersion)
{
    return QD_GetDriverVersionString(pszVersion, cchVersion);
}

QD_STATUS FwdQD_Open()
{
    return QD_Open();
}

QD_STATUS FwdQD_Close()
{
    return QD_Close();
}
