// Switching the cursor settings: the maker's mouse or another one took
// over, and the driver-type changes that act on the settings at once.
#define QD_TRACE_SOURCE ".\\CursorCohab"

#include "CursorCohab.h"

#include "Trace.h"
#include "WndCursorSettings.h"

namespace {

bool IsCohabType(uint32_t ulType)
{
    return ulType == MOUSE_SPEED_COHAB_INUSE || ulType == MOUSE_SPEED_COHAB_RAWINPUT;
}

} // namespace

void CCursorCohab::QuantrelMouseActivation(BOOL bChangeSettings, BOOL bFirstTime)
{
    QD_DUID LastUsed = QD_INVALID_DUID_VALUE;
    if (QD_DeviceControl(QD_GLOBAL_DUID, QD_GET_LAST_USED_DEVICE, &LastUsed) == QD_SUCCESS)
        m_LastUsedDUID.store(LastUsed);
    else
        QD_TRACE_ERROR("Failed to retrieve the last used duid");
    if (!bChangeSettings)
        return;
    QD_TRACE(TRACE_MAIN, "Quantrel Settings in ACTION. Current settings will be CLEARED\n");
    // The first switch after a (re)start clears even when the store says it
    // already did, since the system may have given the settings back
    // meanwhile; the user's own settings are still saved first when the
    // store holds none of theirs, so none are lost.
    const BOOL bForce = bFirstTime && WndAreCursorSettingsCleared();
    if (!WndClearCursorSettings(bForce)) {
        QD_TRACE_ERROR("Failed clearing the Cursor settings.");
        return;
    }
    RaiseChange(CohabMakeChange(CURSOR_CHANGE_CLEARED, m_LastUsedDUID.load(), nullptr));
}

void CCursorCohab::OtherMouseActivation(BOOL bChangeSettings, BOOL bFirstTime)
{
    if (!bChangeSettings)
        return;
    QD_TRACE(TRACE_MAIN, "Microsoft Settings in ACTION. Current settings will be RESTORED\n");
    if (!WndRestoreCursorSettings(bFirstTime, FALSE)) {
        QD_TRACE_ERROR("Failed restoring the Cursor settings");
        return;
    }
    RaiseChange(CohabMakeChange(CURSOR_CHANGE_RESTORED, 0, nullptr));
}

BOOL CCursorCohab::PrepareForTransition(uint32_t ulOldType, uint32_t ulNewType)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (IsCohabType(ulOldType) && ulNewType == MOUSE_CPL_FORGET) {
        // The settings as they were when the control panel opened come back.
        if (!WndRestoreCursorSettings(TRUE, TRUE))
            QD_TRACE_ERROR("Failed to restore the settings after a Forget Action invoked after the MCPL "
                           "conflict resolution");
        return FALSE;
    }
    if (IsCohabType(ulOldType) && ulNewType == MOUSE_CPL_CONFIRM) {
        if (!WndAreCursorSettingsCleared() && !WndClearCursorSettings(TRUE))
            QD_TRACE_ERROR("Failed to clear the settings after a Confirm Action invoked after the MCPL "
                           "conflict resolution");
        return FALSE;
    }
    if (ulOldType == MOUSE_SPEED_SYSTEM && ulNewType == MOUSE_SPEED_DRIVER)
        QuantrelMouseActivation(TRUE, FALSE);
    else if (ulOldType == MOUSE_SPEED_DRIVER && ulNewType == MOUSE_SPEED_SYSTEM)
        OtherMouseActivation(TRUE, FALSE);
    else if (IsCohabType(ulOldType) && ulNewType == MOUSE_SPEED_SYSTEM && WndAreCursorSettingsCleared())
        // The system owns the pointer from now on: it must not keep the
        // neutral settings of the maker's mouse in place of the user's.
        OtherMouseActivation(TRUE, FALSE);
    return TRUE;
}
