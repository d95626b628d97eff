// The system mouse control panel: a snapshot of the settings when it opens,
// and the report of what the user changed when it closes.
#define QD_TRACE_SOURCE ".\\CursorCohab"

#include "CursorCohab.h"

#include "DeviceMgr.h"
#include "Trace.h"
#include "WndCursorSettings.h"
#include "WndRegistryKey.h"

namespace {

// One delta of the record and its bit of the change mask.
struct tDeltaField
{
    int32_t tCursorSettings::*pSetting;
    int32_t QD_CURSOR_SETT_CHANGE::*pDelta;
    uint32_t dwMask;
};

constexpr tDeltaField kDeltaFields[] = {
    {&tCursorSettings::Sensitivity, &QD_CURSOR_SETT_CHANGE::lSensitivityDelta, QD_CURSOR_DELTA_SENSITIVITY},
    {&tCursorSettings::Speed, &QD_CURSOR_SETT_CHANGE::lSpeedDelta, QD_CURSOR_DELTA_SPEED},
    {&tCursorSettings::VertScroll, &QD_CURSOR_SETT_CHANGE::lVertScrollDelta, QD_CURSOR_DELTA_VERT_SCROLL},
    {&tCursorSettings::HorizScroll, &QD_CURSOR_SETT_CHANGE::lHorizScrollDelta, QD_CURSOR_DELTA_HORIZ_SCROLL},
    {&tCursorSettings::ButtonSwap, &QD_CURSOR_SETT_CHANGE::lButtonSwapDelta, QD_CURSOR_DELTA_BUTTON_SWAP},
};

} // namespace

CURSOR_CHANGE_KIND CohabCplKind(COHAB_MODE Mode, bool bMouseSwitched)
{
    if (Mode == COHAB_MODE_CPL_ONLY)
        return CURSOR_CHANGE_CPL_DRIVER;
    return bMouseSwitched ? CURSOR_CHANGE_CPL_SWITCHED : CURSOR_CHANGE_CPL;
}

QD_CURSOR_SETT_CHANGE CohabMakeChange(CURSOR_CHANGE_KIND Kind, QD_DUID DUID, const tCursorSettings* pDiff)
{
    QD_CURSOR_SETT_CHANGE change{};
    change.ulKind = Kind;
    change.DUID = DUID;
    if (pDiff == nullptr)
        return change;
    for (const tDeltaField& field : kDeltaFields) {
        const int32_t delta = pDiff->*field.pSetting;
        change.*field.pDelta = delta;
        if (delta != 0)
            change.dwChangedMask |= field.dwMask;
    }
    return change;
}

void CCursorCohab::RaiseChange(const QD_CURSOR_SETT_CHANGE& Change)
{
    QD_CURSOR_SETT_CHANGE extra = Change;
    QD_TRACE(TRACE_MAIN, "Cursor settings change kind %u, mask 0x%X.\n", extra.ulKind, extra.dwChangedMask);
    DeviceMgrDispatchEvent(QD_EVENT_CURSOR_SETT_CHANGED, extra.ulKind, &extra, sizeof(extra));
}

void CCursorCohab::MakeMCPLSnapshot()
{
    tCursorSettings current{};
    if (!WndGetCurrentCursorSettings(&current)) {
        QD_TRACE_ERROR("Error Retrieving the current cursor settings");
        return;
    }
    RegistryKey key;
    HKEY hKey = nullptr;
    if (WndCreateRegKey(HKEY_CURRENT_USER, kWndMouseCplKeyPath, &key))
        hKey = key.Get();
    if (hKey == nullptr || !WndSaveCursorSettings(&hKey, &current))
        QD_TRACE_ERROR("Error Saving the current cursor settings");
}

BOOL CCursorCohab::ExecuteCPLInteractionLogic(COHAB_STATE State, BOOL bMouseSwitched)
{
    const CURSOR_CHANGE_KIND kind = CohabCplKind(Mode(), bMouseSwitched != FALSE);
    if (State == COHAB_STATE_OTHER) {
        // The other mouse's settings were in force: what the user chose is
        // theirs, and stays.
        QD_TRACE(TRACE_MAIN,
                 "Ignoring the latest Mouse CPL Interactions. Other mouse was used and the settings "
                 "were never cleared\n");
        return FALSE;
    }
    tCursorSettings diff{};
    if (WndGetCursorSettingsVariation(&diff)) {
        const QD_CURSOR_SETT_CHANGE change = CohabMakeChange(kind, m_LastUsedDUID.load(), &diff);
        if (change.dwChangedMask != 0)
            RaiseChange(change);
    }
    // The settings go back to cleared, changed or not.
    return TRUE;
}
