// The undoing of a flattened request's block, for every device-type row.
#include "FlatRequest.h"

#include "HOTMgr.h"

bool UnflattenRequest(QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus)
{
    switch (Function) {
    case QD_HOT_WRITE:
        HOTMgrWritePostDeviceControl(ppParam, pStatus);
        return true;
    case QD_GET_REGISTER:
    case QD_SET_REGISTER:
        RegisterAccessPostDeviceControl(ppParam);
        return true;
    default:
        return false;
    }
}
