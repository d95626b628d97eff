/*
 * demo-client: the client interface in one short tour.
 *
 * It prints the arrivals of the devices present, lists the devices, finds a
 * mouse, prints the button events that the simulated mouse plays for a new
 * registration, changes its resolution and reads it back. Nothing has to be started first: the first call
 * that touches devices starts the main process when none runs, and that main process ends by itself once its
 * last client has gone.
 */
#include <stdio.h>

#include "ZUDADAZ.h"

/* A model name has at most 63 characters and its terminator. */
#define MODEL_NAME_CHARS 64

/* How long the demo waits for the arrivals of the devices present. */
#define ARRIVALS_DEADLINE_MS 5000

/* The simulated mouse plays this many button events (presses and releases of
 * two buttons) when a registration for its buttons is made. */
#define SIMULATED_BUTTON_EVENTS 4
#define BUTTONS_DEADLINE_MS     5000

/* QD_EVENT_MOUSE_BUTTON data: the button in bits 0-15, the transition in bits
 * 16-23 (0x1 press, 0x2 release). A registration for button 0 takes every
 * button. */
#define BUTTON_NUMBER_MASK 0xFFFFu
#define BUTTON_PRESS       0x10000u
#define BUTTON_RELEASE     0x20000u

static const char* TypeName(QD_DEVICETYPE type)
{
    switch (type) {
    case QD_DEVICETYPE_GLOBAL:
        return "global";
    case QD_DEVICETYPE_MOUSE:
        return "mouse";
    case QD_DEVICETYPE_KEYBOARD:
        return "keyboard";
    case QD_DEVICETYPE_RECEIVER:
        return "receiver";
    case QD_DEVICETYPE_DISPLAY:
        return "display";
    case QD_DEVICETYPE_AUDIO:
        return "audio";
    }
    return "unknown";
}

/* Prints every device and returns the first mouse, or QD_INVALID_DUID_VALUE. */
static QD_DUID ListDevices(void)
{
    QD_DUID mouse = QD_INVALID_DUID_VALUE;
    QD_POSITION position = QD_INVALID_POS;
    QD_STATUS status = QD_GetFirstDevicePosition(&position);
    printf("Devices:\n");
    while (status == QD_SUCCESS && position != QD_INVALID_POS) {
        QD_DEVICE_INFO info = {0};
        char name[MODEL_NAME_CHARS] = "";
        info.cbSize = sizeof info;
        if (QD_GetDeviceInfo(position, &info) == QD_SUCCESS) {
            QD_GetDeviceName(info.DUID, name, sizeof name);
            printf("  %-8s  0x%08lX  model 0x%08lX  %s\n", TypeName(info.DeviceType),
                   (unsigned long)info.DUID, (unsigned long)info.Model, name);
            if (info.DeviceType == QD_DEVICETYPE_MOUSE && mouse == QD_INVALID_DUID_VALUE)
                mouse = info.DUID;
        }
        status = QD_GetNextDevicePosition(&position);
    }
    if (status != QD_SUCCESS)
        printf("  (the walk stopped: 0x%08lX)\n", (unsigned long)status);
    return mouse;
}

/* Called on the library's notification thread. lParam is the event that the
 * end of the burst sets: the arrivals come first, the end of the enumeration
 * last. */
static uint32_t QD_API OnSystemEvent(LPARAM lParam, QD_EVENT_DATA* pEvent)
{
    if (pEvent->EventType == QD_EVENT_DEVICE_ARRIVAL)
        printf("  arrived   0x%08lX\n", (unsigned long)pEvent->dwParam);
    else if (pEvent->EventType == QD_EVENT_ENUMERATION_COMPLETE)
        SetEvent((HANDLE)lParam);
    return 0;
}

static QD_HANDLE RegisterSystemEvent(QD_EVENT_TYPE type, HANDLE hDone)
{
    QD_REG_INFO info = {0};
    info.cbSize = sizeof info;
    info.DUID = QD_GLOBAL_DUID;
    info.EventType = type;
    info.lParam = (LPARAM)hDone;
    info.dwFlags = QD_EVENT_FLAG_CALLBACK;
    info.pfnCallback = OnSystemEvent;
    return QD_RegisterEvent(&info);
}

/* Asks for the arrivals of the devices present and prints them as they come,
 * until the end of the enumeration or the deadline. */
static void ShowArrivals(void)
{
    QD_HANDLE hArrival;
    QD_HANDLE hComplete;
    QD_STATUS status;
    HANDLE hDone = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (hDone == NULL)
        return;
    printf("Arrivals:\n");
    hArrival = RegisterSystemEvent(QD_EVENT_DEVICE_ARRIVAL, hDone);
    hComplete = RegisterSystemEvent(QD_EVENT_ENUMERATION_COMPLETE, hDone);
    if (hArrival == QD_INVALID_HANDLE_VALUE || hComplete == QD_INVALID_HANDLE_VALUE) {
        printf("  (registering for arrivals failed)\n");
    } else {
        status = QD_DeviceControl(QD_GLOBAL_DUID, QD_FAKE_DEVICE_ARRIVAL, NULL);
        if (status != QD_SUCCESS)
            printf("  (asking for the arrivals failed: 0x%08lX)\n", (unsigned long)status);
        else if (WaitForSingleObject(hDone, ARRIVALS_DEADLINE_MS) != WAIT_OBJECT_0)
            printf("  (the enumeration did not end in %d ms)\n", ARRIVALS_DEADLINE_MS);
    }
    if (hArrival != QD_INVALID_HANDLE_VALUE)
        QD_UnregisterEvent(hArrival);
    if (hComplete != QD_INVALID_HANDLE_VALUE)
        QD_UnregisterEvent(hComplete);
    CloseHandle(hDone);
}

/* What the button callback counts; the last event sets hDone. Events
 * already on their way may still arrive after the unregistration, so the
 * watch lives as long as the program. */
typedef struct
{
    volatile LONG lSeen;
    HANDLE hDone;
} tButtonWatch;

static tButtonWatch g_ButtonWatch;

/* Called on the library's notification thread, one event after the other. */
static uint32_t QD_API OnButton(LPARAM lParam, QD_EVENT_DATA* pEvent)
{
    tButtonWatch* pWatch = (tButtonWatch*)lParam;
    const uint64_t data = pEvent->dwParam;
    if (pWatch->hDone == NULL)
        return 0;
    printf("  button %lu %s\n", (unsigned long)(data & BUTTON_NUMBER_MASK),
           (data & BUTTON_PRESS) ? "pressed" : "released");
    if (InterlockedIncrement(&pWatch->lSeen) == SIMULATED_BUTTON_EVENTS)
        SetEvent(pWatch->hDone);
    return 0;
}

/* Registers for the presses and releases of every button of the mouse and
 * prints the events that come. */
static void ShowButtons(QD_DUID mouse)
{
    QD_REG_INFO info = {0};
    QD_HANDLE hButtons;
    tButtonWatch* pWatch = &g_ButtonWatch;
    pWatch->hDone = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (pWatch->hDone == NULL)
        return;
    printf("Buttons:\n");
    info.cbSize = sizeof info;
    info.DUID = mouse;
    info.EventType = QD_EVENT_MOUSE_BUTTON;
    info.ulParam = BUTTON_PRESS | BUTTON_RELEASE;
    info.lParam = (LPARAM)pWatch;
    info.dwFlags = QD_EVENT_FLAG_CALLBACK;
    info.pfnCallback = OnButton;
    hButtons = QD_RegisterEvent(&info);
    if (hButtons == QD_INVALID_HANDLE_VALUE) {
        printf("  (registering for the buttons failed: 0x%08lX)\n", (unsigned long)info.Status);
    } else {
        if (WaitForSingleObject(pWatch->hDone, BUTTONS_DEADLINE_MS) != WAIT_OBJECT_0)
            printf("  (%ld of %d button events in %d ms)\n", pWatch->lSeen, SIMULATED_BUTTON_EVENTS,
                   BUTTONS_DEADLINE_MS);
        QD_UnregisterEvent(hButtons);
    }
}

/* Reads (bSet 0) or changes (bSet 1) a mouse's resolution in dots per inch. */
static QD_STATUS Resolution(QD_DUID mouse, int bSet, uint32_t* pulDotsPerInch)
{
    QD_MOUSE_RESOLUTION_PARAM param = {0};
    QD_STATUS status;
    param.ulSize = sizeof param;
    param.ulResolution = bSet ? *pulDotsPerInch : 0;
    status = QD_DeviceControl(mouse, bSet ? QD_SET_MOUSE_RESOLUTION : QD_GET_MOUSE_RESOLUTION, &param);
    if (status == QD_SUCCESS && !bSet)
        *pulDotsPerInch = param.ulResolution;
    return status;
}

static int ChangeResolution(QD_DUID mouse)
{
    uint32_t ulBefore = 0;
    uint32_t ulWanted;
    uint32_t ulAfter = 0;
    QD_STATUS status = Resolution(mouse, 0, &ulBefore);
    if (status != QD_SUCCESS) {
        printf("Reading the resolution failed: 0x%08lX\n", (unsigned long)status);
        return 1;
    }
    printf("The mouse runs at %lu dpi.\n", (unsigned long)ulBefore);

    ulWanted = ulBefore == 1600 ? 800 : 1600;
    status = Resolution(mouse, 1, &ulWanted);
    printf("Setting %lu dpi: 0x%08lX\n", (unsigned long)ulWanted, (unsigned long)status);
    if (status != QD_SUCCESS)
        return 1;

    status = Resolution(mouse, 0, &ulAfter);
    if (status != QD_SUCCESS) {
        printf("Reading the resolution back failed: 0x%08lX\n", (unsigned long)status);
        return 1;
    }
    printf("Read back: %lu dpi - %s.\n", (unsigned long)ulAfter,
           ulAfter == ulWanted ? "as set" : "NOT as set");
    return ulAfter == ulWanted ? 0 : 1;
}

/* ---- the battery, a capability and a line of text ------------------------- */

/* Then the demo shows the mouse's battery, reads how many text lines the
 * display has, and writes one. */

/* The first device of a type, or QD_INVALID_DUID_VALUE. */
static QD_DUID FirstDeviceOfType(QD_DEVICETYPE type)
{
    QD_POSITION position = QD_INVALID_POS;
    QD_STATUS status = QD_GetFirstDevicePosition(&position);
    while (status == QD_SUCCESS && position != QD_INVALID_POS) {
        QD_DEVICE_INFO info = {0};
        info.cbSize = sizeof info;
        if (QD_GetDeviceInfo(position, &info) == QD_SUCCESS && info.DeviceType == type)
            return info.DUID;
        status = QD_GetNextDevicePosition(&position);
    }
    return QD_INVALID_DUID_VALUE;
}

static const char* PowerStateName(QD_POWER_STATE state)
{
    switch (state) {
    case QD_POWER_STATE_IN_USE:
        return "on its battery";
    case QD_POWER_STATE_CHARGING:
        return "charging";
    default:
        return "in an unknown power state";
    }
}

/* The battery of a device, answered by the library from the device's record. */
static int ShowBattery(QD_DUID device)
{
    QD_POWER_STATUS power = {0};
    QD_STATUS status;
    power.ulSize = sizeof power;
    status = QD_DeviceControl(device, QD_GET_POWER_STATUS, &power);
    if (status != QD_SUCCESS) {
        printf("Reading the battery failed: 0x%08lX\n", (unsigned long)status);
        return 1;
    }
    printf("The mouse runs %s: level %lu of %lu, warning below %lu %%.\n", PowerStateName(power.PowerState),
           (unsigned long)power.ulBatteryLevel, (unsigned long)power.ulBatteryRange,
           (unsigned long)power.ulWarningLevel);
    return 0;
}

/* A capability by its name; 0 when the device does not declare it. */
static uint32_t Capability(QD_DUID device, const char* pszName)
{
    QD_CAPABILITY_QUERY query = {0};
    query.ulSize = sizeof query;
    query.pszName = pszName;
    return QD_DeviceControl(device, QD_GET_CAPABILITY, &query) == QD_SUCCESS ? query.ulValue : 0;
}

/* Writes one line of text to the display. */
static int ShowLineOnDisplay(QD_DUID display)
{
    static const char text[] = "Hello, display";
    QD_DISPLAY_LINES line = {0};
    QD_STATUS status;
    printf("The display has %lu text lines of %lu characters.\n",
           (unsigned long)Capability(display, "TEXT_LINES"),
           (unsigned long)Capability(display, "TEXT_COLUMNS"));
    line.ulSize = sizeof line;
    line.ulLine = 0;
    line.ulMode = 2;
    line.ulLength = sizeof text - 1;
    line.pData = text;
    status = QD_DeviceControl(display, QD_SET_DISPLAY_LINES, &line);
    printf("Writing \"%s\" on line 0: 0x%08lX\n", text, (unsigned long)status);
    return status == QD_SUCCESS ? 0 : 1;
}

static int ShowBatteryAndDisplay(QD_DUID mouse)
{
    int result = ShowBattery(mouse);
    QD_DUID display = FirstDeviceOfType(QD_DEVICETYPE_DISPLAY);
    if (display == QD_INVALID_DUID_VALUE) {
        printf("No display found.\n");
        return 1;
    }
    return ShowLineOnDisplay(display) | result;
}

int main(void)
{
    int result;
    QD_DUID mouse;
    QD_STATUS status = QD_Open();
    if (status != QD_SUCCESS) {
        printf("QD_Open failed: 0x%08lX\n", (unsigned long)status);
        return 1;
    }
    ShowArrivals();
    mouse = ListDevices();
    if (mouse == QD_INVALID_DUID_VALUE) {
        printf("No mouse found.\n");
        QD_Close();
        return 1;
    }
    ShowButtons(mouse);
    result = ChangeResolution(mouse);
    result |= ShowBatteryAndDisplay(mouse);
    QD_Close();
    return result;
}
