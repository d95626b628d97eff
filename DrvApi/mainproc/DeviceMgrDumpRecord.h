// The self-describing record of one dumped field (the extra bytes of a
// QD_EVENT_DEVICE_DUMP event): name length, name, type length, type text,
// display code, data. Internal to the DeviceMgr module.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the buffer one record is built in; a record that needs more is
// refused.
inline constexpr size_t kDumpRecordBytes = 1008;
// The name (section prefix and field name together) and the type text are
// cut to this many bytes, so that their one-byte lengths stay true.
inline constexpr size_t kDumpTextBytes = 255;

// Builds the record of one field into pOut (cbOut bytes): the name is
// sSection followed by sName, each text read up to its terminator or the
// cut, whichever comes first (NULL is empty). The record's length, or 0 when
// it does not fit cbOut or wSize bytes are asked for without data.
size_t DumpBuildRecord(const char* sSection, const char* sName, const char* sType, uint8_t bCode,
                       const void* pData, uint16_t wSize, uint8_t* pOut, size_t cbOut);
