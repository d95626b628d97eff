// Feature: the feature-information file of a device model, as the client
// exports and the plug-ins read it.
//
// A client asks the main process for the model's file path (the global
// device's feature-path request), then loads and parses the file in its own
// process on every call; no table outlives the call that built it. The
// loader and its release are also plug-in services, with or without the
// filter that leaves internal records out.
//
// Tables and file buffers come from the C run-time heap, never the process
// heap: they are released only through FeatureFreeInfoTable. Nothing here
// throws.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "ZUDADAZUmd.h"

// Loads a feature-information file into a new table in *ppTable. bFilter
// leaves the internal records out. The table's records point into its file
// buffer, whose count word is overwritten with the number kept.
// QD_FEATURE_FILE_ERROR: the file cannot be opened, is too large to hold, its
// buffer cannot be allocated, or it is malformed (shorter than its header, a
// record shorter than its head or running past the end, or a count beyond
// the records present). QD_SYSTEM_ERROR: the read failed. QD_LOW_RESOURCES:
// no memory for the table. QD_INVALID_POINTER: no path or no output address.
// *ppTable is NULL on every failure.
QD_STATUS FeatureLoadFile(const char* pszPath, tFeatureTable** ppTable, BOOL bFilter);

// Releases a table of FeatureLoadFile and its file buffer; NULL does nothing.
// ulReserved is not read.
void FeatureFreeInfoTable(uint32_t ulReserved, tFeatureTable* pTable);

struct FeatureTableDeleter
{
    void operator()(tFeatureTable* pTable) const { FeatureFreeInfoTable(0, pTable); }
};
// A table owned for the length of one call.
using FeatureTablePtr = std::unique_ptr<tFeatureTable, FeatureTableDeleter>;

// The first kept record with the feature id, in table order; NULL when none.
tFeatureInfo* GetFeatureInfoData(const tFeatureTable* pTable, uint32_t ulFeatureId);

// The filtered table of a model: the main process gives the path, then the
// file is loaded. The path request's status (QD_INVALID_PARAMETER for an
// unknown model, QD_DEVICE_NOT_CAPABLE for a model without a file, the
// guards' status) or FeatureLoadFile's. *ppTable is NULL on failure.
QD_STATUS FeatureGetInfoTable(QD_DEVICE_MODEL Model, tFeatureTable** ppTable);

// The operations of the two exports, each on a table of its own. The caller
// has probed the buffers.
QD_STATUS FeatureGetCount(QD_DEVICE_MODEL Model, uint32_t* pCount);
// Copies the ids in table order when ulCapacity covers them all, else
// QD_INVALID_SIZE and nothing is written.
QD_STATUS FeatureGetIdList(QD_DEVICE_MODEL Model, uint32_t* pIdList, uint32_t ulCapacity);
// The record's size, or 0 with QD_FEATURE_NOT_FOUND.
QD_STATUS FeatureGetInfoSize(QD_DEVICE_MODEL Model, uint32_t ulFeatureId, uint32_t* pSize);
// Copies the whole record when cbBuffer covers it, else QD_INVALID_SIZE;
// QD_FEATURE_NOT_FOUND when the model has no such record.
QD_STATUS FeatureGetInfo(QD_DEVICE_MODEL Model, uint32_t ulFeatureId, tFeatureInfo* pInfo, uint32_t cbBuffer);
