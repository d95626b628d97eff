/* The client header stands alone in strict C11, the language many clients are
 * written in: its constants, records and layout assertions, the code lists
 * expanded into a name table, and a registration filled in as a C client does. */
#include "ZUDADAZ.h"

typedef struct ClientHeaderCodeName
{
    uint32_t ulCode;
    const char* pszName;
} ClientHeaderCodeName;

#define CLIENT_HEADER_ROW(name, code) {(uint32_t)(code), #name},
extern const ClientHeaderCodeName g_aClientHeaderStatusNames[];
const ClientHeaderCodeName g_aClientHeaderStatusNames[] = {QD_STATUS_LIST(CLIENT_HEADER_ROW){0, NULL}};
extern const ClientHeaderCodeName g_aClientHeaderFunctionNames[];
const ClientHeaderCodeName g_aClientHeaderFunctionNames[] = {QD_FUNCTION_LIST(CLIENT_HEADER_ROW){0, NULL}};
extern const ClientHeaderCodeName g_aClientHeaderEventNames[];
const ClientHeaderCodeName g_aClientHeaderEventNames[] = {QD_EVENT_TYPE_LIST(CLIENT_HEADER_ROW){0, NULL}};
#undef CLIENT_HEADER_ROW

_Static_assert(QD_FAILED(QD_INVALID_PARAMETER) && !QD_FAILED(QD_MORE_PROCESSING_REQUIRED),
               "failures carry the top bit, informational statuses do not");
_Static_assert(QD_MUTEX_ERROR < 0, "a failure constant keeps its bits as an int");

QD_HANDLE ClientHeaderRegisterArrivals(HWND hWnd, UINT uMsg);

QD_HANDLE ClientHeaderRegisterArrivals(HWND hWnd, UINT uMsg)
{
    QD_REG_INFO info = {0};
    info.cbSize = sizeof info;
    info.DUID = QD_GLOBAL_DUID;
    info.EventType = QD_EVENT_DEVICE_ARRIVAL;
    info.ulParam = QD_GENERIC_MODEL(QD_DEVICETYPE_MOUSE);
    info.dwFlags = QD_EVENT_FLAG_POST_MESSAGE | QD_EVENT_FLAG_WAIT_COMPLETION;
    info.hWnd = hWnd;
    info.uMsg = uMsg;
    return QD_RegisterEvent(&info);
}
