// The mapping of the main shared memory in this process.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

inline constexpr char kMainShareName[] = "QD_ZARN_SharedGblMem";

// Creates or opens "QD_ZARN_SharedGblMem" with g_pGbl->pSecurityAttributes,
// maps it into g_pMainShare (handle in g_pGbl->hMapFileObject), lays it out
// when this call created it and otherwise checks that it has this layout,
// then hands the process's trace words over to the block. *pbCreated tells
// whether the block is new. FALSE on any failure, with g_pMainShare NULL and
// an existing block of another layout untouched. The caller holds the
// election mutex, so that no other process sees a block between its creation
// and its layout, and no layout runs while a block is being checked.
BOOL DllMapMainShare(BOOL* pbCreated);

// Hands the trace words back, unmaps the view and closes the mapping.
void DllUnmapMainShare();

// TRUE when a view of cbView bytes holds a block of this layout: large
// enough, and its size word equals sizeof(tMainShare).
bool DllIsMainShareLayout(const void* pView, size_t cbView);
