// Rerouting of a test program's own imports: while a route lives, one
// function that the program imports by name goes to a replacement, which
// calls on to the function it stands for. The product makes its calls
// unchanged; only the program's import address slots change.
//
// SpiRoute puts an adapter in front of SystemParametersInfoA: a new pointer
// speed passed the Windows way reaches a Wine that reads it from the other
// argument, one action can be made to fail, and speed writes are counted.
#pragma once

#include <windows.h>

#include <cstring>

// The import address slot of one function that this program imports by name.
inline void** FindImportSlot(const char* pszDll, const char* pszFunction)
{
    auto* pBase = reinterpret_cast<BYTE*>(GetModuleHandleA(NULL));
    auto* pDos = reinterpret_cast<IMAGE_DOS_HEADER*>(pBase);
    auto* pNt = reinterpret_cast<IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(pBase + imports.VirtualAddress);
    for (; pImport->Name != 0; ++pImport) {
        if (_stricmp(reinterpret_cast<char*>(pBase + pImport->Name), pszDll) != 0
            || pImport->OriginalFirstThunk == 0)
            continue;
        auto* pName = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->OriginalFirstThunk);
        auto* pSlot = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->FirstThunk);
        for (; pName->u1.AddressOfData != 0; ++pName, ++pSlot) {
            if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal))
                continue;
            auto* pByName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(pBase + pName->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(pByName->Name), pszFunction) == 0)
                return reinterpret_cast<void**>(&pSlot->u1.Function);
        }
    }
    return nullptr;
}

inline void WriteImportSlot(void** ppSlot, void* pValue)
{
    DWORD dwOld = 0;
    VirtualProtect(ppSlot, sizeof(*ppSlot), PAGE_READWRITE, &dwOld);
    *ppSlot = pValue;
    VirtualProtect(ppSlot, sizeof(*ppSlot), dwOld, &dwOld);
}

// Routes one import to a replacement while it lives.
class ImportRoute
{
  public:
    ImportRoute(const char* pszDll, const char* pszFunction, void* pReplacement)
        : m_ppSlot(FindImportSlot(pszDll, pszFunction))
    {
        if (m_ppSlot == nullptr)
            return;
        m_pTarget = *m_ppSlot;
        WriteImportSlot(m_ppSlot, pReplacement);
    }
    ImportRoute(const ImportRoute&) = delete;
    ImportRoute& operator=(const ImportRoute&) = delete;
    ~ImportRoute()
    {
        if (m_ppSlot)
            WriteImportSlot(m_ppSlot, m_pTarget);
    }
    bool IsRouted() const { return m_ppSlot != nullptr; }
    // The function the slot held before, which the replacement calls on.
    void* Target() const { return m_pTarget; }

  private:
    void** m_ppSlot = nullptr;
    void* m_pTarget = nullptr;
};

// ---- SystemParametersInfoA ----

using SpiFunction = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT);

inline SpiFunction g_pSystemParametersInfoA = nullptr; // the function the adapter calls on
inline bool g_bWine = false;
inline UINT g_uiFailingAction = 0;    // an action to refuse, 0 for none
inline int g_iSetMouseSpeedCalls = 0; // SPI_SETMOUSESPEED calls seen

inline BOOL WINAPI SystemParametersInfoAdapter(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni)
{
    if (uiAction == g_uiFailingAction) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (uiAction == SPI_SETMOUSESPEED) {
        ++g_iSetMouseSpeedCalls;
        // Wine takes the new speed from uiParam, Windows from pvParam.
        if (g_bWine)
            uiParam = static_cast<UINT>(reinterpret_cast<UINT_PTR>(pvParam));
    }
    return g_pSystemParametersInfoA(uiAction, uiParam, pvParam, fWinIni);
}

// The adapter in front of SystemParametersInfoA while it lives; no action
// fails at its start and at its end.
class SpiRoute
{
  public:
    SpiRoute()
        : m_route("user32.dll", "SystemParametersInfoA",
                  reinterpret_cast<void*>(&SystemParametersInfoAdapter))
    {
        g_pSystemParametersInfoA = reinterpret_cast<SpiFunction>(m_route.Target());
        g_bWine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
        g_uiFailingAction = 0;
    }
    SpiRoute(const SpiRoute&) = delete;
    SpiRoute& operator=(const SpiRoute&) = delete;
    ~SpiRoute() { g_uiFailingAction = 0; }
    bool IsRouted() const { return m_route.IsRouted(); }

  private:
    ImportRoute m_route;
};
