// A model's capability and minterm strings into a device record (main
// process).
#define QD_TRACE_SOURCE ".\\DeviceCaps"

#include "DeviceCapsLoad.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "DeviceCaps.h"
#include "Trace.h"

namespace {

// A model text, bounded and terminated.
class ModelText
{
  public:
    explicit ModelText(const char* pszText)
    {
        if (pszText == nullptr)
            return;
        m_bPresent = true;
        m_ulLength = strnlen(pszText, kModelTextMaxLength);
        std::memcpy(m_szText, pszText, m_ulLength);
        m_szText[m_ulLength] = '\0';
    }

    bool IsPresent() const { return m_bPresent; }
    const char* Text() const { return m_szText; }
    std::string_view View() const { return {m_szText, m_ulLength}; }

  private:
    bool m_bPresent = false;
    size_t m_ulLength = 0;
    char m_szText[kModelTextMaxLength + 1] = "";
};

} // namespace

uint32_t IniParseIntValue(const char* pszCaps, const char* pszKey)
{
    if (pszCaps == nullptr) {
        QD_TRACE_INFO("Null capability string.");
        return 0;
    }
    if (pszKey == nullptr) {
        QD_TRACE_ERROR("Device capability name is NULL.");
        return 0;
    }
    const std::string_view caps(pszCaps, strnlen(pszCaps, kModelTextMaxLength));
    const CapValue value = CapsParseValue(caps, pszKey);
    if (value.kind == CapValueKind::Flag)
        QD_TRACE(TRACE_INI, "ParseIntValue - Flag [ %s ] = TRUE.\n", pszKey);
    else if (value.kind == CapValueKind::Number)
        QD_TRACE(TRACE_INI, "ParseIntValue - Integer Cap[ %s ] = %d 0x%x.\n", pszKey,
                 static_cast<int>(value.ulValue), value.ulValue);
    return value.ulValue;
}

void DeviceParseCapability(tDevice* pDevice, uint32_t ulIndex, const char* pszCaps, const char* pszKey)
{
    if (!QD_ASSERT(pDevice))
        return;
    if (!QD_ASSERT(ulIndex < DEVICE_CAPS_COUNT))
        return;
    pDevice->CapsList[ulIndex] = IniParseIntValue(pszCaps, pszKey);
}

BOOL DeviceLoadCapabilities(tDevice* pDevice, const tModelInfo* pIdent)
{
    QD_TRACE(TRACE_DEVICE, "DeviceLoadCapabilities - Entry.\n");
    if (!QD_ASSERT(pDevice))
        return FALSE;
    if (!QD_ASSERT(pIdent))
        return FALSE;
    const ModelText caps(pIdent->sCapabilities);
    if (caps.IsPresent()) {
        QD_TRACE(TRACE_DEVICE, "DeviceLoadCapabilities - '%s'.\n", caps.Text());
        for (const CapKeyRow& row : CapsKeyTable())
            DeviceParseCapability(pDevice, row.ulIndex, caps.Text(), row.pszKey);
    }
    QD_TRACE(TRACE_DEVICE, "DeviceLoadCapabilities - Exit.\n");
    return TRUE;
}

BOOL DeviceLoadMintermList(tDevice* pDevice, const tModelInfo* pIdent)
{
    if (!QD_ASSERT(pDevice))
        return FALSE;
    if (!QD_ASSERT(pIdent))
        return FALSE;
    const ModelText minterms(pIdent->sMinterm);
    QD_TRACE(TRACE_DEVICE, "DeviceLoadMintermList - parsing '%s'\n", minterms.Text());
    pDevice->MintermListCount = 0;
    if (!minterms.IsPresent())
        return TRUE;

    std::array<uint32_t, MINTERM_MAX> list{};
    uint32_t ulCount = 0;
    const MintermParseResult result = MintermParse(minterms.View(), list, &ulCount);
    std::copy(list.begin(), list.begin() + ulCount, pDevice->MintermList);
    pDevice->MintermListCount = ulCount;
    if (result.ulDropped != 0)
        QD_TRACE_ERROR("Too many (>%d) minterms found in '%s'", static_cast<int>(MINTERM_MAX),
                       minterms.Text());
    if (!result.bParsed) {
        QD_TRACE(TRACE_DEVICE, "DeviceLoadMintermList - parse error '%s'[%d]\n", minterms.Text(),
                 static_cast<int>(result.ulErrorOffset));
        return FALSE;
    }
    return TRUE;
}
