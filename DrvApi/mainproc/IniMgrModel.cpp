// One model section turned into a model record: the texts and KEY nodes
// become heap blocks owned by the record.
#define QD_TRACE_SOURCE ".\\IniMgr"

#include <cstring>

#include "IniMgrInternal.h"
#include "IniMgrSettings.h"
#include "IniParseModel.h"
#include "Trace.h"
#include "WndAppData.h"

namespace {

constexpr size_t kKeyNodeHeadBytes = offsetof(KeySequence, adwElements);
static_assert(sizeof(KeySequence::adwElements) == kIniKeyAreaBytes, "the KEY element areas must agree");

void FreeBlock(void* pBlock)
{
    if (pBlock)
        HeapFree(GetProcessHeap(), 0, pBlock);
}

// A zero-terminated heap copy of the parts, one after another.
char* HeapText(std::initializer_list<std::string_view> parts)
{
    size_t cch = 0;
    for (std::string_view part : parts)
        cch += part.size();
    HeapBlock text = HeapBlock::Allocate(cch + 1);
    if (!text)
        return nullptr;
    char* const pText = text.As<char>();
    char* pOut = pText;
    for (std::string_view part : parts) {
        std::memcpy(pOut, part.data(), part.size());
        pOut += part.size();
    }
    text.Release();
    return pText;
}

// A KEY node in a block that holds the head and only the used elements; the
// full-size block stays in use when the small one cannot be had.
KeySequence* NewKeyNode(const IniKeySequence& sequence)
{
    HeapBlock full = HeapBlock::Allocate(sizeof(KeySequence));
    if (!full) {
        QD_TRACE_WARNING("MEMALLOC failed");
        return nullptr;
    }
    KeySequence* pNode = full.As<KeySequence>();
    pNode->ulKeyId = sequence.ulKeyId;
    pNode->cbElements = sequence.ulWordCount * sizeof(uint32_t);
    std::memcpy(pNode->adwElements, sequence.aWords, pNode->cbElements);
    HeapBlock fitted = HeapBlock::Allocate(kKeyNodeHeadBytes + pNode->cbElements);
    if (!fitted)
        return static_cast<KeySequence*>(full.Release());
    std::memcpy(fitted.Get(), pNode, kKeyNodeHeadBytes + pNode->cbElements);
    return static_cast<KeySequence*>(fitted.Release());
}

// Appends the KEY nodes of one section to its record's list, in file order.
struct KeyListBuilder
{
    tModelInfo* pModel;
    KeySequence** ppTail;

    static bool Add(void* pContext, const IniKeySequence& sequence)
    {
        auto* pBuilder = static_cast<KeyListBuilder*>(pContext);
        KeySequence* pNode = NewKeyNode(sequence);
        if (!pNode)
            return false;
        *pBuilder->ppTail = pNode;
        pBuilder->ppTail = &pNode->pNext;
        return true;
    }
};

// Each present text as a heap copy; false when one cannot be had.
bool CopyTexts(tModelInfo* pModel, const IniModelValues& values)
{
    const struct
    {
        const std::optional<std::string_view>& value;
        char** ppField;
    } texts[] = {
        {values.sName, &pModel->sName},   {values.sCapabilities, &pModel->sCapabilities},
        {values.sDepth, &pModel->sDepth}, {values.sMinterm, &pModel->sMinterm},
        {values.sRemap, &pModel->sRemap},
    };
    for (const auto& text : texts) {
        if (text.value && !(*text.ppField = HeapText({*text.value})))
            return false;
    }
    if (const std::optional<std::string_view> regMap = values.RegMap()) {
        if (!(pModel->sRegMap = HeapText({*regMap})))
            return false;
    }
    if (values.sCache) {
        std::string_view before, after;
        pModel->sFeatureCachePath = IniSplitCachePath(*values.sCache, &before, &after)
                                        ? HeapText({before, IniLibraryFolder(), after})
                                        : HeapText({*values.sCache});
        if (!pModel->sFeatureCachePath)
            return false;
    }
    return true;
}

void CopyNumbers(tModelInfo* pModel, const IniModelValues& values)
{
    pModel->Model = values.ulModel;
    pModel->Sub = values.ulSub;
    pModel->VID = values.usVid;
    pModel->PID = values.usPid;
    pModel->BcdDeviceMask = values.usBcdDeviceMask;
    pModel->BcdDevice = values.usBcdDevice;
    pModel->HxpCol = values.ulHxpCol;
    pModel->PnId = values.ulPnId;
    pModel->DevId = values.ulDevId;
    pModel->SubId = values.ulSubId;
    pModel->QID = values.usQid;
}

void TraceModel(const tModelInfo& model)
{
    if (model.Sub != 0)
        QD_TRACE(TRACE_INI, "IniLoadSection - [%08X-%X].\n", model.Model, model.Sub);
    else
        QD_TRACE(TRACE_INI, "IniLoadSection - [%08X].\n", model.Model);
    QD_TRACE(TRACE_INI, "IniLoadSection -   PNID=%d.\n", static_cast<int>(model.PnId));
    QD_TRACE(TRACE_INI, "IniLoadSection -   PID=0x%04X.\n", model.PID);
    QD_TRACE(TRACE_INI, "IniLoadSection -   VID=0x%04X.\n", model.VID);
    QD_TRACE(TRACE_INI, "IniLoadSection -   BCDDEVICE=0x%04X, MASK=0x%04X.\n", model.BcdDevice,
             model.BcdDeviceMask);
    QD_TRACE(TRACE_INI, "IniLoadSection -   DEVID=%d.\n", static_cast<int>(model.DevId));
    QD_TRACE(TRACE_INI, "IniLoadSection -   SUBID=%d.\n", static_cast<int>(model.SubId));
    QD_TRACE(TRACE_INI, "IniLoadSection -    REG=%s.\n", model.sRegMap ? model.sRegMap : "");
    QD_TRACE(TRACE_INI, "IniLoadSection -   QID=0x%04X.\n", model.QID);
}

} // namespace

const char* IniLibraryFolder()
{
    // Computed once: the folder of the module that holds this code.
    static const struct LibraryFolder
    {
        char sz[MAX_PATH] = {};
        LibraryFolder()
        {
            HMODULE hModule = nullptr;
            char szFile[MAX_PATH] = {};
            if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                        | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    reinterpret_cast<LPCSTR>(&IniLibraryFolder), &hModule))
                return;
            const DWORD cch = GetModuleFileNameA(hModule, szFile, sizeof(szFile));
            if (cch == 0 || cch >= sizeof(szFile) || !WndGetModulePath(szFile, sz, sizeof(sz)))
                sz[0] = '\0';
        }
    } folder;
    return folder.sz;
}

BOOL IniLoadSection(tModelInfo* pModel, std::string_view section)
{
    KeyListBuilder keys{pModel, &pModel->pKeyList};
    IniKeySink keySink;
    keySink.pContext = &keys;
    keySink.pfnKey = KeyListBuilder::Add;

    IniModelValues values;
    if (!IniParseModelSection(section, kMakerUsbVendorId, &values, keySink, IniTraceSink())) {
        IniFreeModelInfo(pModel);
        return FALSE;
    }
    CopyNumbers(pModel, values);
    if (!CopyTexts(pModel, values)) {
        QD_TRACE_ERROR("Model %08X-%X dropped: out of memory for its texts.\n", values.ulModel, values.ulSub);
        IniFreeModelInfo(pModel);
        return FALSE;
    }
    TraceModel(*pModel);
    return TRUE;
}

void IniFreeModelInfo(tModelInfo* pModel)
{
    if (!pModel) {
        QD_TRACE_ERROR("pModel is NULL");
        return;
    }
    char** const texts[] = {&pModel->sCapabilities,    &pModel->sDepth, &pModel->sMinterm,
                            &pModel->sRegMap,          &pModel->sName,  &pModel->sRemap,
                            &pModel->sFeatureCachePath};
    for (char** ppText : texts) {
        FreeBlock(*ppText);
        *ppText = nullptr;
    }
    for (KeySequence* pNode = pModel->pKeyList; pNode;) {
        KeySequence* pNext = pNode->pNext;
        FreeBlock(pNode);
        pNode = pNext;
    }
    pModel->pKeyList = nullptr;
}
