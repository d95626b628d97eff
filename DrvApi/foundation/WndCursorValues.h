// Registry names of the cursor-settings store, shared by its two sources.
#pragma once

#include <cstdint>

#include "ZUDADAZUmd.h"

inline constexpr char kWndMouseSettingsCleared[] = "MouseSettingsCleared";

// One saved setting: its value name and its field of tCursorSettings.
struct tWndCursorValue
{
    const char* pszName;
    int32_t tCursorSettings::*pField;
};

// The seven saved values, in the order they are written and read.
inline constexpr tWndCursorValue kWndCursorValues[] = {
    {"MouseSensitivity", &tCursorSettings::Sensitivity},
    {"MouseSpeed", &tCursorSettings::Speed},
    {"MouseThreshold1", &tCursorSettings::Threshold1},
    {"MouseThreshold2", &tCursorSettings::Threshold2},
    {"MouseVerticalScroll", &tCursorSettings::VertScroll},
    {"MouseHorizontalScroll", &tCursorSettings::HorizScroll},
    {"MouseButtonSwapping", &tCursorSettings::ButtonSwap},
};

inline constexpr const char* kWndSensitivityValue = kWndCursorValues[0].pszName;
inline constexpr const char* kWndSpeedValue = kWndCursorValues[1].pszName;
inline constexpr const char* kWndThreshold1Value = kWndCursorValues[2].pszName;
inline constexpr const char* kWndThreshold2Value = kWndCursorValues[3].pszName;
inline constexpr const char* kWndVertScrollValue = kWndCursorValues[4].pszName;
inline constexpr const char* kWndHorizScrollValue = kWndCursorValues[5].pszName;
inline constexpr const char* kWndButtonSwapValue = kWndCursorValues[6].pszName;
