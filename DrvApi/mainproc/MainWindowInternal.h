// What the main window's message handlers and its work items share.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// dwSessionState is read by other threads (the device manager, the UMDs):
// its bits change only by interlocked operations.
bool MainSessionHas(uint32_t dwBits);
void MainSessionSet(uint32_t dwBits);
void MainSessionClear(uint32_t dwBits);

// Sends QD_EVENT_USER_SESSION with the value to every client registered.
void MainSendUserSession(QD_USER_SESSION Value);

// Queues a transition on WorkItemList. FALSE when it was lost.
BOOL MainQueueTransition(tWorkItemRoutine pfnRoutine, PVOID pContext);
