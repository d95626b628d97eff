// Parts of the IniMgr module that its files share: the trace of parse notes,
// the model record builder, the table and list appends, and the cipher.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Guards.h"
#include "IniMgr.h"
#include "IniParse.h"

// A sink that traces every parse note as its line (see IniMgrNotes.cpp).
IniParseSink IniTraceSink();

// Reads one model section into *pModel (zero-filled by the caller); the
// texts and key nodes become heap blocks owned by the record. FALSE when the
// section is no model; the record then owns nothing.
BOOL IniLoadSection(tModelInfo* pModel, std::string_view section);

// Takes the "[Unsupported]" section into the list when it is that section
// and no list exists yet. FALSE when it is not taken.
BOOL IniLoadUnsupportedSection(uint32_t** ppList, uint32_t* pulCount, std::string_view section);

// The record of (Model, Sub) among the published records, or NULL.
const tModelInfo* IniFindModel(const tIniModelStore& store, QD_DEVICE_MODEL Model, uint32_t Sub);

// Appends a record (its heap blocks pass to the table) and publishes it.
// FALSE, with the record left to the caller, when the table is full or
// cannot be allocated.
bool IniAppendModel(const tIniModelStore& store, const tModelInfo& model);

// The plain text of an encrypted file, in a heap block of its own. False,
// traced, when the layout or the check words are wrong.
bool IniDecryptFile(const char* pszFile, const uint8_t* pData, size_t cbData, HeapBlock* pText,
                    size_t* pcchText);

// Rewrites a plain file encrypted: a new file beside it, then a rename over
// it. False, traced, with the plain file as it was, on any failure.
bool IniEncryptFile(const char* pszFile, const uint8_t* pText, size_t cbText);

// The library's own folder with its final separator (empty when unknown).
const char* IniLibraryFolder();
