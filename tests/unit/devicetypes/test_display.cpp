// The display row: what a line or message request looks like when it leaves
// the calling process, what the caller gets back whatever the reply and the
// status, and the checks of formats, events and their matching.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "CapsParse.h"
#include "Display.h"
#include "test_row_calls.h"

namespace {

// Two pages: the first readable and writable, the second with the given
// protection, so that memory can end exactly where access ends.
class TwoPages
{
  public:
    explicit TwoPages(DWORD dwSecondPage)
    {
        m_pBase =
            static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD dwOld = 0;
        VirtualProtect(m_pBase + kPage, kPage, dwSecondPage, &dwOld);
    }
    TwoPages(const TwoPages&) = delete;
    TwoPages& operator=(const TwoPages&) = delete;
    ~TwoPages() { VirtualFree(m_pBase, 0, MEM_RELEASE); }
    BYTE* EndOfFirst(size_t cb) const { return m_pBase + kPage - cb; }
    BYTE* Second() const { return m_pBase + kPage; }

  private:
    static constexpr size_t kPage = 4096;
    BYTE* m_pBase = nullptr;
};

// A display with four lines of twenty columns and local messages 1 and 3.
std::unique_ptr<tDevice> MakeDisplay()
{
    auto pDevice = std::make_unique<tDevice>();
    pDevice->DeviceType = QD_DEVICETYPE_DISPLAY;
    pDevice->bCapsLoaded = TRUE;
    pDevice->dsp.ulVisibleTextLines = 4;
    pDevice->dsp.ulVisibleTextColumns = 20;
    pDevice->dsp.ulBufferPerLine = 32;
    pDevice->dsp.dwMessages = 0x5;
    return pDevice;
}

QD_DISPLAY_LINES Lines(uint32_t ulLine, uint32_t ulMode, const char* pszText)
{
    QD_DISPLAY_LINES record = {};
    record.ulSize = sizeof(record);
    record.ulLine = ulLine;
    record.ulMode = ulMode;
    record.ulLength = pszText ? static_cast<uint32_t>(std::strlen(pszText)) : 0;
    record.pData = pszText;
    record.pReserved = &record; // stale: the step clears it
    return record;
}

TEST(Display, LineRequestsReachTheDriversFlattenedOrAsClears)
{
    auto pDevice = MakeDisplay();
    const struct
    {
        const char* pszName;
        uint32_t ulLine, ulMode;
        const char* pszText;
        QD_STATUS expected;
        uint32_t ulSentMode;
        const char* pszSent; // the data that travels
    } cases[] = {
        {"text on the last line", 3, 2, "Hello", QD_MORE_PROCESSING_REQUIRED, 2, "Hello"},
        {"empty text becomes a clear", 0, 3, "", QD_MORE_PROCESSING_REQUIRED, QD_DISPLAY_LINE_CLEAR, ""},
        {"clear drops its text", 1, QD_DISPLAY_LINE_CLEAR, "junk", QD_MORE_PROCESSING_REQUIRED,
         QD_DISPLAY_LINE_CLEAR, ""},
        {"clear of every line", QD_DISPLAY_ALL_LINES, QD_DISPLAY_LINE_CLEAR, nullptr,
         QD_MORE_PROCESSING_REQUIRED, QD_DISPLAY_LINE_CLEAR, ""},
        {"text on every line", QD_DISPLAY_ALL_LINES, 2, "Hello", QD_INVALID_PARAMETER, 0, nullptr},
        {"line beyond the display", 4, 2, "Hello", QD_INVALID_PARAMETER, 0, nullptr},
        {"clear beyond the display", 4, QD_DISPLAY_LINE_CLEAR, nullptr, QD_INVALID_PARAMETER, 0, nullptr},
        {"mode 0", 0, 0, "Hello", QD_INVALID_PARAMETER, 0, nullptr},
        {"mode 5", 0, 5, "Hello", QD_INVALID_PARAMETER, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        QD_DISPLAY_LINES record = Lines(c.ulLine, c.ulMode, c.pszText);
        QD_DISPLAY_LINES before = record;
        before.pReserved = nullptr;
        void* pParam = &record;
        uint32_t ulSize = sizeof(record);
        EXPECT_EQ(DisplayPreDeviceControl(pDevice.get(), QD_SET_DISPLAY_LINES, &pParam, &ulSize), c.expected);
        if (c.pszSent) {
            EXPECT_NE(pParam, &record);
            const auto* pSent = static_cast<QD_DISPLAY_LINES*>(pParam);
            const size_t cbSent = std::strlen(c.pszSent);
            EXPECT_EQ(ulSize, sizeof(record) + cbSent);
            EXPECT_EQ(pSent->ulMode, c.ulSentMode);
            EXPECT_EQ(pSent->ulLength, cbSent);
            EXPECT_EQ(pSent->pReserved, &record);
            if (cbSent == 0) {
                EXPECT_EQ(pSent->pData, nullptr);
            } else {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(pSent->pData), kDisplayBlockDataOffset);
                EXPECT_EQ(std::string(static_cast<const char*>(pParam) + 32, cbSent), c.pszSent);
            }
        } else {
            EXPECT_EQ(pParam, &record);
            EXPECT_EQ(ulSize, sizeof(record));
        }
        // Whatever the request's status, the caller's record comes back as it was.
        QD_STATUS status = QD_INVALID_SIZE;
        DisplayPostDeviceControl(pDevice.get(), QD_SET_DISPLAY_LINES, &pParam, &status);
        EXPECT_EQ(pParam, &record);
        EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
    }
}

TEST(Display, LineAndMessageRequestsRefuseMemoryTheyCannotUse)
{
    auto pDevice = MakeDisplay();
    TwoPages readOnly(PAGE_READONLY);
    TwoPages noAccess(PAGE_NOACCESS);

    QD_DISPLAY_LINES unreadable = Lines(0, 2, "Hello");
    unreadable.pData = noAccess.EndOfFirst(2);
    QD_LOCAL_MESSAGE readInto = {sizeof(QD_LOCAL_MESSAGE), 1, 16, 0, readOnly.Second(), nullptr};
    const struct
    {
        const char* pszName;
        QD_FUNCTION Function;
        void* pRecord;
    } cases[] = {
        {"text not readable", QD_SET_DISPLAY_LINES, &unreadable},
        {"line record not writable", QD_SET_DISPLAY_LINES, readOnly.Second()},
        {"message record not writable", QD_SET_LOCAL_MESSAGES, readOnly.Second()},
        {"read into a read-only buffer", QD_GET_LOCAL_MESSAGES, &readInto},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        void* pParam = c.pRecord;
        uint32_t ulSize = 32;
        EXPECT_EQ(DisplayPreDeviceControl(pDevice.get(), c.Function, &pParam, &ulSize), QD_INVALID_POINTER);
        QD_STATUS status = QD_INVALID_POINTER;
        DisplayPostDeviceControl(pDevice.get(), c.Function, &pParam, &status);
        EXPECT_EQ(pParam, c.pRecord);
    }

    auto pBare = MakeDisplay();
    pBare->dsp.ulBufferPerLine = 0;
    QD_DISPLAY_LINES record = Lines(0, 2, "Hello");
    void* pParam = &record;
    uint32_t ulSize = sizeof(record);
    EXPECT_EQ(DisplayPreSetLines(pBare.get(), &pParam, &ulSize), QD_DEVICE_NOT_CAPABLE);
}

TEST(Display, LocalMessagesAreCheckedAgainstTheDisplaysMessages)
{
    auto pDevice = MakeDisplay();
    char achText[] = "abc";
    const struct
    {
        uint32_t ulMessage;
        QD_STATUS expected;
    } cases[] = {{1, QD_MORE_PROCESSING_REQUIRED},
                 {3, QD_MORE_PROCESSING_REQUIRED},
                 {2, QD_DEVICE_NOT_CAPABLE},
                 {0, QD_INVALID_PARAMETER},
                 {33, QD_INVALID_PARAMETER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ulMessage);
        QD_LOCAL_MESSAGE record = {sizeof(QD_LOCAL_MESSAGE), c.ulMessage, 3, 0, achText, nullptr};
        void* pParam = &record;
        uint32_t ulSize = sizeof(record);
        EXPECT_EQ(DisplayPreDeviceControl(pDevice.get(), QD_SET_LOCAL_MESSAGES, &pParam, &ulSize),
                  c.expected);
        if (c.expected == QD_MORE_PROCESSING_REQUIRED) {
            EXPECT_EQ(ulSize, 35u);
            EXPECT_EQ(std::memcmp(static_cast<char*>(pParam) + 32, "abc", 3), 0);
        }
        QD_STATUS status = QD_SUCCESS;
        DisplayPostDeviceControl(pDevice.get(), QD_SET_LOCAL_MESSAGES, &pParam, &status);
        EXPECT_EQ(pParam, &record);
        EXPECT_EQ(record.pReserved, nullptr);
    }
}

TEST(Display, ReadMessageComesBackBoundedByTheCallersBuffer)
{
    auto pDevice = MakeDisplay();
    const struct
    {
        uint32_t ulLength; // bytes of the caller's buffer
        const wchar_t* pszExpected;
    } cases[] = {{32, L"Hello"}, {8, L"Hel"}, {2, L""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ulLength);
        wchar_t achBuffer[17]; // one more than the largest case, as a sentinel
        std::wmemset(achBuffer, L'#', 17);
        QD_LOCAL_MESSAGE record = {sizeof(QD_LOCAL_MESSAGE), 3, c.ulLength, 0, achBuffer, nullptr};
        void* pParam = &record;
        uint32_t ulSize = sizeof(record);
        ASSERT_EQ(DisplayPreDeviceControl(pDevice.get(), QD_GET_LOCAL_MESSAGES, &pParam, &ulSize),
                  QD_MORE_PROCESSING_REQUIRED);
        // The driver fills the whole data area without a terminator and
        // leaves garbage in the record's pointer and length.
        auto* pText = reinterpret_cast<wchar_t*>(static_cast<char*>(pParam) + 32);
        const wchar_t szAnswer[] = L"Hello";
        for (uint32_t i = 0; i < c.ulLength / 2; ++i)
            pText[i] = i < 5 ? szAnswer[i] : (i == 5 ? L'\0' : L'!');
        auto* pSent = static_cast<QD_LOCAL_MESSAGE*>(pParam);
        pSent->pData = reinterpret_cast<void*>(0x40);
        pSent->ulLength = 0x10000;
        pSent->pReserved = reinterpret_cast<void*>(0x80);

        QD_STATUS status = QD_SUCCESS;
        DisplayPostDeviceControl(pDevice.get(), QD_GET_LOCAL_MESSAGES, &pParam, &status);
        EXPECT_EQ(pParam, &record);
        EXPECT_EQ(record.pData, achBuffer);
        EXPECT_EQ(std::wstring(achBuffer), c.pszExpected);
        EXPECT_EQ(achBuffer[c.ulLength / 2], L'#'); // nothing past the caller's bytes
    }
}

TEST(Display, CalculatorAndTemperatureFormats)
{
    auto pDevice = MakeDisplay();
    pDevice->CapsList[CAP_CALC] = 0x2;
    pDevice->CapsList[CAP_TEMP] = 0x5; // formats 1 and 3
    const struct
    {
        char chFirst, chSecond;
        QD_STATUS expected;
    } separators[] = {{'.', ',', QD_MORE_PROCESSING_REQUIRED},
                      {static_cast<char>(0x80), ',', QD_MORE_PROCESSING_REQUIRED},
                      {'1', ',', QD_INVALID_PARAMETER},
                      {',', '9', QD_INVALID_PARAMETER},
                      {'.', '.', QD_INVALID_PARAMETER}};
    for (const auto& c : separators) {
        SCOPED_TRACE((std::string{c.chFirst, c.chSecond}));
        QD_DISPLAY_CALC_FORMAT_PARAM record = {12, {c.chFirst, c.chSecond}, {}};
        EXPECT_EQ(DisplayPreSetCalcFormat(pDevice.get(), &record), c.expected);
    }
    const QD_DISPLAY_CALC_FORMAT_PARAM good = {12, {'.', ','}, {}};
    pDevice->CapsList[CAP_CALC] = 0x1;
    EXPECT_EQ(DisplayPreSetCalcFormat(pDevice.get(), &good), QD_DEVICE_NOT_CAPABLE);

    const struct
    {
        uint32_t ulFormat;
        QD_STATUS expected;
    } formats[] = {{1, QD_MORE_PROCESSING_REQUIRED},
                   {2, QD_DEVICE_NOT_CAPABLE},
                   {3, QD_MORE_PROCESSING_REQUIRED},
                   {0, QD_INVALID_PARAMETER},
                   {4, QD_INVALID_PARAMETER}};
    for (const auto& c : formats) {
        SCOPED_TRACE(c.ulFormat);
        QD_DISPLAY_TEMP_FORMAT_PARAM record = {20, c.ulFormat, {}};
        EXPECT_EQ(DisplayPreSetTempFormat(pDevice.get(), &record), c.expected);
    }
    pDevice->CapsList[CAP_TEMP] = 0;
    QD_DISPLAY_TEMP_FORMAT_PARAM record = {20, 1, {}};
    EXPECT_EQ(DisplayPreSetTempFormat(pDevice.get(), &record), QD_DEVICE_NOT_CAPABLE);
}

TEST(Display, RequestsThatNeedACapability)
{
    auto pDevice = MakeDisplay();
    pDevice->CapsList[CAP_CH] = 1;
    const struct
    {
        QD_FUNCTION Function;
        QD_STATUS expected;
    } cases[] = {{QD_GET_BATTERY_STATUS, QD_INVALID_FUNCTION},
                 {QD_GET_POWER_STATUS, QD_INVALID_FUNCTION},
                 {QD_GET_CHANNEL_STATUS, QD_MORE_PROCESSING_REQUIRED},
                 {QD_SET_DISPLAY_MODE, QD_MORE_PROCESSING_REQUIRED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Function);
        uint8_t abParam[32] = {};
        void* pParam = abParam;
        uint32_t ulSize = sizeof(abParam);
        EXPECT_EQ(DisplayPreDeviceControl(pDevice.get(), c.Function, &pParam, &ulSize), c.expected);
        EXPECT_EQ(pParam, abParam);
    }
}

TEST(Display, RegisterAndHotRequestsTravelFlattenedAndComeBack)
{
    auto pDevice = MakeDisplay();
    uint8_t abData[4] = {1, 2, 3, 4};
    QD_REGISTER_PARAM reg = {sizeof(QD_REGISTER_PARAM), {}, 4, 0, abData, nullptr, nullptr};
    QD_HOT_WRITE_PARAM hot = {sizeof(QD_HOT_WRITE_PARAM), 0, 0, 0, 4, abData, 0, 0, nullptr};
    const struct
    {
        QD_FUNCTION Function;
        void* pRecord;
        uint32_t ulSent;
    } cases[] = {{QD_GET_REGISTER, &reg, 52}, {QD_SET_REGISTER, &reg, 52}, {QD_HOT_WRITE, &hot, 132}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Function);
        void* pParam = c.pRecord;
        uint32_t ulSize = 48;
        ASSERT_EQ(DisplayPreDeviceControl(pDevice.get(), c.Function, &pParam, &ulSize),
                  QD_MORE_PROCESSING_REQUIRED);
        EXPECT_NE(pParam, c.pRecord);
        EXPECT_EQ(ulSize, c.ulSent);
        QD_STATUS status = QD_TIMEOUT;
        DisplayPostDeviceControl(pDevice.get(), c.Function, &pParam, &status);
        EXPECT_EQ(pParam, c.pRecord);
        EXPECT_EQ(status, QD_TIMEOUT);
    }
}

TEST(Display, EventRegistrationsAndTheirMatching)
{
    auto pDevice = MakeDisplay();
    pDevice->CapsList[CAP_CLR] = 1;
    pDevice->CapsList[CAP_BKLT] = 0;
    const struct
    {
        QD_EVENT_TYPE EventType;
        uint32_t ulParam;
        QD_STATUS expected;
    } registrations[] = {
        {QD_EVENT_HOT_STATUS, 0, QD_SUCCESS},
        {QD_EVENT_DISPLAY_CLEAR, 0, QD_SUCCESS},
        {QD_EVENT_CALCULATOR_RESULT, 0, QD_DEVICE_NOT_CAPABLE},
        {QD_EVENT_MENU_ITEM, 0, QD_DEVICE_NOT_CAPABLE},
        {QD_EVENT_DISPLAY_STATUS, 0x10003, QD_SUCCESS},
        {QD_EVENT_DISPLAY_STATUS, 7, QD_DEVICE_NOT_CAPABLE},
        {QD_EVENT_DISPLAY_STATUS, 5, QD_DEVICE_INVALID_STATUS},
        {QD_EVENT_MOUSE_BUTTON, 0, QD_INVALID_EVENT},
    };
    for (const auto& c : registrations) {
        SCOPED_TRACE(c.EventType);
        QD_REG_INFO info = {};
        info.EventType = c.EventType;
        info.ulParam = c.ulParam;
        EXPECT_EQ(DisplayIsEventValid(pDevice.get(), &info, nullptr), c.expected);
    }
    QD_REG_INFO read = {};
    read.EventType = QD_EVENT_READ_COMPLETE;
    EXPECT_EQ(DisplayIsEventValid(pDevice.get(), &read, nullptr), QD_SUCCESS);
    EXPECT_EQ(read.ulParam, 3u);
    pDevice->DeviceType = QD_DEVICETYPE_MOUSE;
    EXPECT_EQ(DisplayIsEventValid(pDevice.get(), &read, nullptr), QD_INVALID_EVENT);

    const struct
    {
        QD_EVENT_TYPE EventType;
        uint32_t ulWanted;
        uint64_t ulData;
        COMPARE_RESULT expected;
    } events[] = {
        {QD_EVENT_MENU_ITEM, 5, 9, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_DISPLAY_STATUS, 3, 0x20003, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_DISPLAY_STATUS, 0, 7, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_DISPLAY_STATUS, 7, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_DISPLAY_STATUS, 3, 7, COMPARE_NO_MATCH},
        {QD_EVENT_HOT_STATUS, 0, 0, COMPARE_NO_MATCH},
    };
    for (const auto& c : events) {
        SCOPED_TRACE(c.EventType);
        EXPECT_EQ(CompareWith(DisplayCompareEvent, pDevice.get(), c.EventType, c.ulWanted, c.ulData),
                  c.expected);
    }
}

TEST(Display, InitNamesTheDevice)
{
    auto pDevice = MakeDisplay();
    std::memset(pDevice->sModelName, 'x', sizeof(pDevice->sModelName));
    DisplayInit(pDevice.get());
    EXPECT_STREQ(pDevice->sModelName, "Generic Display");
}

} // namespace
