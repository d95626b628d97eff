// QD_UnregisterEvent: a registration ends by its handle alone, on the global
// device, whatever device it was made on.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "DrvIntf.h"
#include "DrvIntfEvent.h"
#include "DrvIntfExport.h"
#include "Trace.h"

namespace {

QD_STATUS UnregisterEvent(QD_HANDLE hEvent)
{
    const QD_STATUS status = DrvIntfCheckLink();
    if (hEvent == QD_INVALID_HANDLE_VALUE) {
        QD_TRACE_WARNING("Client tried to unregister and invalid handle value.");
        return QD_INVALID_PARAMETER;
    }
    if (status != QD_SUCCESS)
        return status;
    // The request's parameter is the handle itself.
    QD_HANDLE hParam = hEvent;
    return QD_DeviceControl(QD_GLOBAL_DUID, QD_UNREGISTER_EVENT, &hParam);
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_UnregisterEvent(QD_HANDLE hEvent)
{
    return RunTracedExport("QD_UnregisterEvent", [&] { return UnregisterEvent(hEvent); });
}

QD_STATUS FwdQD_UnregisterEvent(QD_HANDLE hEvent)
{
    return QD_UnregisterEvent(hEvent);
}
