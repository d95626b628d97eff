// The tables that the plug-ins and the main process share: row 0 of HwApi
// (the built-in device manager) and the services of DevMgrApi.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "Device.h"
#include "DeviceCaps.h"
#include "DeviceMgr.h"
#include "Dispatch.h"
#include "DrvApi.h"
#include "Event.h"
#include "Feature.h"
#include "IniMgr.h"
#include "MainProc.h"
#include "MainUmd.h"

void MainFillDeviceMgrRow()
{
    HwApi& row = g_pMain->HwApi[UMD_DEVICE_MGR];
    row = HwApi{};
    row.MainInit = DeviceMgrMainInit;
    row.MainExit = DeviceMgrMainExit;
    row.Control = DeviceMgrControl;
    row.EvaluateEventCompatibility = DeviceMgrEvaluateEventCompatibility;
    row.RegisterEvent = DeviceMgrRegisterEvent;
    row.UnregisterEvent = DeviceMgrUnregisterEvent;
    row.DeviceControl = DeviceMgrDeviceControl;
}

void MainFillDevMgrApi()
{
    DevMgrApi& api = g_pMain->DevMgrApi;
    api.pMainShare = g_pMainShare;
    api.pGbl = g_pGbl;
    api.pMain = g_pMain;
    api.DeviceCreate = DeviceCreate;
    api.DeviceGetAndLock = DeviceGetAndLock;
    api.GetAndLockHardwareEventFromHandle = GetAndLockHardwareEventFromHandle;
    api.DeviceSetModel = DeviceSetModel;
    api.DeviceSetRelationship = DeviceSetRelationship;
    api.pReserved0 = nullptr;
    api.DeviceStart = DeviceStart;
    api.DeviceRemove = DeviceRemove;
    api.DeviceDispatchEvent = DeviceDispatchEvent;
    api.DeviceRegisterEvent = DeviceRegisterEvent;
    api.DeviceUnregisterEvent = DeviceUnregisterEvent;
    api.DeviceGetCapability = DeviceGetCapability;
    api.DeviceParseListQuick = DeviceParseListQuick;
    api.DeviceParseList = DeviceParseList;
    api.DeviceParseListRemoveUmd = DeviceParseListRemoveUmd;
    api.QD_DeviceControl = QD_DeviceControl;
    api.DeviceFindModelInfo = DeviceFindModelInfo;
    api.DeviceReportUnknown = DeviceReportUnknown;
    api.DevMgrSignalRefreshComplete = DevMgrSignalRefreshComplete;
    api.DeviceIsRelatedTo = DeviceIsRelatedTo;
    api.DeviceBuildMintermString = DeviceBuildMintermString;
    api.DeviceBuildCapabilityString = DeviceBuildCapabilityString;
    api.FeatureLoadFile = FeatureLoadFile;
    api.FeatureFreeInfoTable = FeatureFreeInfoTable;
    api.ReloadIniFiles = ReloadIniFiles;
    api.pReserved1 = nullptr;
}
