// The state machine of the cursor monitor: what a mouse signal or a quiet
// time-out does to the loop's state, in each mode.
#include "CursorCohab.h"

namespace {

tCohabStep Stay(COHAB_STATE State, DWORD dwTimeoutMs)
{
    return {State, false, dwTimeoutMs, CohabRawInput::Keep};
}

tCohabStep OnTimeout(COHAB_MODE Mode, COHAB_STATE State, DWORD dwTimeoutMs)
{
    switch (Mode) {
    case COHAB_MODE_RAW_INPUT:
        // No movement of the maker's mouse for a whole time-out: the other
        // mouse has taken over.
        if (State == COHAB_STATE_PENDING)
            return {COHAB_STATE_OTHER, true, kCohabTimeoutMs, CohabRawInput::Keep};
        return Stay(State, kCohabTimeoutMs);
    case COHAB_MODE_INUSE_EVENT:
        // The maker's mouse went quiet: raw input tells who moves next.
        if (State == COHAB_STATE_OWN)
            return {COHAB_STATE_PENDING, false, kCohabInUseTimeoutMs, CohabRawInput::On};
        return Stay(State, kCohabInUseTimeoutMs);
    default:
        return Stay(State, dwTimeoutMs);
    }
}

tCohabStep OnOwnActivation(COHAB_MODE Mode, COHAB_STATE State, DWORD dwTimeoutMs)
{
    tCohabStep step = Stay(State, dwTimeoutMs);
    if (State == COHAB_STATE_NONE || State == COHAB_STATE_OTHER) {
        step.State = COHAB_STATE_OWN;
        step.bChanged = true;
    } else if (State == COHAB_STATE_PENDING) {
        // The maker's mouse moved again before the switch was final.
        step.State = COHAB_STATE_OWN;
    }
    if (Mode == COHAB_MODE_INUSE_EVENT) {
        // The in-use event speaks for the maker's mouse: no raw input needed.
        step.dwTimeoutMs = kCohabInUseTimeoutMs;
        step.RawInput = CohabRawInput::Off;
    }
    return step;
}

tCohabStep OnOtherActivation(COHAB_MODE Mode, COHAB_STATE State, DWORD dwTimeoutMs, DWORD dwElapsedMs)
{
    tCohabStep step = Stay(State, dwTimeoutMs);
    switch (State) {
    case COHAB_STATE_NONE:
        if (Mode == COHAB_MODE_RAW_INPUT || Mode == COHAB_MODE_INUSE_EVENT) {
            step.State = COHAB_STATE_OTHER;
            step.bChanged = true;
        }
        if (Mode == COHAB_MODE_INUSE_EVENT) {
            step.RawInput = CohabRawInput::Off;
            step.dwTimeoutMs = INFINITE;
        }
        break;
    case COHAB_STATE_OWN:
        if (Mode == COHAB_MODE_RAW_INPUT)
            step.State = COHAB_STATE_PENDING;
        break;
    case COHAB_STATE_PENDING:
        if (Mode == COHAB_MODE_RAW_INPUT) {
            // Another movement of the other mouse does not prolong the wait
            // for the maker's mouse.
            step.dwTimeoutMs = dwTimeoutMs > dwElapsedMs ? dwTimeoutMs - dwElapsedMs : 0;
        } else if (Mode == COHAB_MODE_INUSE_EVENT) {
            step = {COHAB_STATE_OTHER, true, INFINITE, CohabRawInput::Off};
        }
        break;
    default:
        break;
    }
    return step;
}

} // namespace

DWORD CohabInitialTimeout(COHAB_MODE Mode)
{
    return Mode == COHAB_MODE_INUSE_EVENT ? kCohabInUseTimeoutMs : kCohabTimeoutMs;
}

tCohabStep CohabNextStep(COHAB_MODE Mode, COHAB_STATE State, CohabSignal Signal, DWORD dwTimeoutMs,
                         DWORD dwElapsedMs)
{
    switch (Signal) {
    case CohabSignal::Timeout:
        return OnTimeout(Mode, State, dwTimeoutMs);
    case CohabSignal::OwnActivation:
        return OnOwnActivation(Mode, State, dwTimeoutMs);
    case CohabSignal::OtherActivation:
        return OnOtherActivation(Mode, State, dwTimeoutMs, dwElapsedMs);
    }
    return Stay(State, dwTimeoutMs);
}
