// Display: the handler row of the display devices (small text screens with
// lines of text, local messages, calculator, clock and temperature).
//
// Two requests carry a pointer to caller memory: the text of
// QD_SET_DISPLAY_LINES and the buffer of QD_SET_LOCAL_MESSAGES and
// QD_GET_LOCAL_MESSAGES. The Pre handler copies the record and that memory
// into one flattened block (the record with pData = 32 and the back link at
// +24, then the bytes); the Post handler copies a read message back, frees
// the block and gives the caller's record back, whatever the status. The
// Start and Stop slots stay empty.
#pragma once

#include <cstdint>

#include "ZUDADAZUmd.h"

// Offset of the data within a display block.
constexpr uint32_t kDisplayBlockDataOffset = 32;

void DisplayInit(tDevice* pDevice);
COMPARE_RESULT DisplayCompareEvent(tDevice* pDevice, SWEvent* pSWEvent, uint64_t ulEventParam, void* pExtra);
QD_STATUS DisplayPreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize);
void DisplayPostDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus);
QD_STATUS DisplayIsEventValid(tDevice* pDevice, QD_REG_INFO* pRegInfo, void* pReserved);
void DisplayRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason);

// The steps of the Pre handler. QD_MORE_PROCESSING_REQUIRED sends the request
// on, with *ppBuffer a flattened block for the line and message steps.
// QD_INVALID_POINTER: the record or its memory cannot be used (a read
// message's buffer must be writable); QD_INVALID_SIZE: the sizes overflow.
QD_STATUS DisplayPreSetLines(tDevice* pDevice, void** ppBuffer, uint32_t* pSize);
QD_STATUS DisplayPreLocalMessages(tDevice* pDevice, void** ppBuffer, uint32_t* pSize, BOOL bGet);
QD_STATUS DisplayPreSetCalcFormat(tDevice* pDevice, const QD_DISPLAY_CALC_FORMAT_PARAM* pRecord);
QD_STATUS DisplayPreSetTempFormat(tDevice* pDevice, const QD_DISPLAY_TEMP_FORMAT_PARAM* pRecord);

// The steps of the Post handler: each leaves anything but a live block alone.
void DisplayPostSetLines(void** ppBuffer);
void DisplayPostSetLocalMessages(void** ppBuffer);
void DisplayPostGetLocalMessages(void** ppBuffer);
