// Requests that carry pointers to caller memory, and the battery queries.
#include "SysClientFlat.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "SysClientOutput.h"
#include "SysClientProtocol.h"
#include "TestPluginScript.h"

namespace sysclient {
namespace {

uint64_t Number(const std::vector<std::string>& words, size_t index)
{
    return index < words.size() ? strtoull(words[index].c_str(), nullptr, 0) : 0;
}

std::string Word(const std::vector<std::string>& words, size_t index, const char* pszDefault)
{
    return index < words.size() ? words[index] : pszDefault;
}

// Memory that a record points at: ordinary, or a page whose protection is
// changed once it is filled.
class CallerMemory
{
  public:
    CallerMemory(size_t cb, const std::string& kind) : m_cb(cb ? cb : 1)
    {
        m_pb = static_cast<uint8_t*>(VirtualAlloc(nullptr, m_cb, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (kind == "ro")
            m_dwProtect = PAGE_READONLY;
        else if (kind == "na")
            m_dwProtect = PAGE_NOACCESS;
    }
    ~CallerMemory()
    {
        if (m_pb)
            VirtualFree(m_pb, 0, MEM_RELEASE);
    }
    CallerMemory(const CallerMemory&) = delete;
    CallerMemory& operator=(const CallerMemory&) = delete;

    uint8_t* Get() const { return m_pb; }
    // Fills the memory with the pattern, then applies its protection.
    void FillAndProtect()
    {
        for (size_t i = 0; i < m_cb; ++i)
            m_pb[i] = WritePatternByte(i);
        Protect();
    }
    void Protect()
    {
        DWORD dwOld = 0;
        if (m_dwProtect != PAGE_READWRITE)
            VirtualProtect(m_pb, m_cb, m_dwProtect, &dwOld);
    }
    bool IsPattern(uint8_t bMask) const
    {
        for (size_t i = 0; i < m_cb; ++i)
            if (m_pb[i] != static_cast<uint8_t>(WritePatternByte(i) ^ bMask))
                return false;
        return true;
    }

  private:
    size_t m_cb;
    uint8_t* m_pb = nullptr;
    DWORD m_dwProtect = PAGE_READWRITE;
};

// The request with the caller's record itself on a read-only page when kind
// is "rec-ro": the library must refuse to write into it, never fault.
template <class Record>
QD_STATUS Send(QD_DUID Device, QD_FUNCTION Function, Record* pRecord, const std::string& kind)
{
    if (kind != "rec-ro")
        return QD_DeviceControl(Device, Function, pRecord);
    CallerMemory page(sizeof(Record), "ro");
    memcpy(page.Get(), pRecord, sizeof(Record));
    page.Protect();
    const QD_STATUS status = QD_DeviceControl(Device, Function, page.Get());
    memcpy(pRecord, page.Get(), sizeof(Record));
    return status;
}

template <class Record>
std::string Kept(const Record& before, const Record& after)
{
    return std::string("kept=") + (memcmp(&before, &after, sizeof before) == 0 ? "1" : "0");
}

void Lines(const std::vector<std::string>& words, QD_DUID Device)
{
    Timed timed;
    const std::string text = Word(words, 3, "-") == "-" ? std::string() : words[3];
    CallerMemory memory(text.size(), Word(words, 4, "ok"));
    memcpy(memory.Get(), text.data(), text.size());
    memory.Protect();
    QD_DISPLAY_LINES record{};
    record.ulSize = sizeof record;
    record.ulLine = static_cast<uint32_t>(Number(words, 1));
    record.ulMode = static_cast<uint32_t>(Number(words, 2));
    record.ulLength = static_cast<uint32_t>(text.size());
    record.pData = text.empty() ? nullptr : memory.Get();
    const QD_DISPLAY_LINES before = record;
    const QD_STATUS status = Send(Device, QD_SET_DISPLAY_LINES, &record, Word(words, 4, "ok"));
    timed.Answer("lines", status, Kept(before, record));
}

void MessageSet(const std::vector<std::string>& words, QD_DUID Device)
{
    Timed timed;
    const std::string text = Word(words, 2, "");
    CallerMemory memory(text.size(), Word(words, 3, "ok"));
    memcpy(memory.Get(), text.data(), text.size());
    memory.Protect();
    QD_LOCAL_MESSAGE record{};
    record.ulSize = sizeof record;
    record.ulMessage = static_cast<uint32_t>(Number(words, 1));
    record.ulLength = static_cast<uint32_t>(text.size());
    record.pData = memory.Get();
    const QD_LOCAL_MESSAGE before = record;
    const QD_STATUS status = QD_DeviceControl(Device, QD_SET_LOCAL_MESSAGES, &record);
    timed.Answer("msg-set", status, Kept(before, record));
}

void MessageGet(const std::vector<std::string>& words, QD_DUID Device)
{
    Timed timed;
    const auto cb = static_cast<uint32_t>(Number(words, 2));
    CallerMemory memory(cb, Word(words, 3, "ok"));
    memory.FillAndProtect();
    QD_LOCAL_MESSAGE record{};
    record.ulSize = sizeof record;
    record.ulMessage = static_cast<uint32_t>(Number(words, 1));
    record.ulLength = cb;
    record.pData = memory.Get();
    if (Word(words, 4, "") == "forge")
        record.ulReserved = testplugin::kForgeReply;
    const QD_LOCAL_MESSAGE before = record;
    const QD_STATUS status = QD_DeviceControl(Device, QD_GET_LOCAL_MESSAGES, &record);
    std::string text;
    bool bTerminated = false;
    if (status == QD_SUCCESS) {
        const auto* pszText = reinterpret_cast<const wchar_t*>(memory.Get());
        for (size_t i = 0; i < cb / sizeof(wchar_t); ++i) {
            if (pszText[i] == L'\0') {
                bTerminated = true;
                break;
            }
            text += pszText[i] < 0x80 ? static_cast<char>(pszText[i]) : '?';
        }
    }
    timed.Answer("msg-get", status,
                 "text=\"" + text + "\" terminated=" + (bTerminated ? "1 " : "0 ") + Kept(before, record));
}

void CalcFormat(const std::vector<std::string>& words, QD_DUID Device)
{
    Timed timed;
    QD_DISPLAY_CALC_FORMAT_PARAM record{};
    record.ulSize = sizeof record;
    record.achSeparators[0] = Word(words, 1, " ")[0];
    record.achSeparators[1] = Word(words, 2, " ")[0];
    timed.Answer("calc", QD_DeviceControl(Device, QD_SET_DISPLAY_CALC_FORMAT, &record));
}

void TempFormat(const std::vector<std::string>& words, QD_DUID Device)
{
    Timed timed;
    QD_DISPLAY_TEMP_FORMAT_PARAM record{};
    record.ulSize = sizeof record;
    record.ulFormat = static_cast<uint32_t>(Number(words, 1));
    timed.Answer("temp", QD_DeviceControl(Device, QD_SET_DISPLAY_TEMP_FORMAT, &record));
}

void Register(const std::vector<std::string>& words, QD_DUID Device)
{
    Timed timed;
    const std::string& verb = words[0];
    const auto cb = static_cast<uint32_t>(Number(words, 1));
    const bool bSecond = Number(words, 2) != 0;
    CallerMemory first(cb, Word(words, 3, "ok"));
    CallerMemory second(cb, "ok");
    first.FillAndProtect();
    second.FillAndProtect();
    QD_REGISTER_PARAM record{};
    record.cbSize = sizeof record;
    record.aulAddress[0] = 0x5A17;
    if (Word(words, 4, "") == "forge")
        record.aulAddress[1] = testplugin::kForgeReply;
    record.ulDataSize = cb;
    record.pBuffer = first.Get();
    record.pBuffer2 = bSecond ? second.Get() : nullptr;
    const QD_REGISTER_PARAM before = record;
    const QD_STATUS status =
        Send(Device, verb == "reg-get" ? QD_GET_REGISTER : QD_SET_REGISTER, &record, Word(words, 3, "ok"));
    const bool bReadable = Word(words, 3, "ok") != "na";
    timed.Answer(verb, status,
                 std::string("answer=") + (bReadable && first.IsPattern(testplugin::kEchoMask) ? "1" : "0")
                     + " second=" + (second.IsPattern(0) ? "1 " : "0 ") + Kept(before, record));
}

void RegisterHuge(const std::vector<std::string>& words, QD_DUID Device)
{
    Timed timed;
    uint8_t abFirst[16] = {};
    uint8_t abSecond[16] = {};
    QD_REGISTER_PARAM record{};
    record.cbSize = sizeof record;
    record.ulDataSize = static_cast<uint32_t>(Number(words, 1));
    record.pBuffer = abFirst;
    record.pBuffer2 = abSecond;
    const QD_REGISTER_PARAM before = record;
    const QD_STATUS status = QD_DeviceControl(Device, QD_GET_REGISTER, &record);
    timed.Answer("reg-huge", status, Kept(before, record));
}

void HotWrite(const std::vector<std::string>& words, QD_DUID Device)
{
    Timed timed;
    const auto cb = static_cast<uint32_t>(Number(words, 1));
    CallerMemory data(cb, Word(words, 5, "ok"));
    data.FillAndProtect();
    QD_HOT_WRITE_PARAM record{};
    record.cbSize = sizeof record;
    record.ulFlags = static_cast<uint32_t>(Number(words, 2));
    record.ulTimeOut = static_cast<uint32_t>(Number(words, 3));
    record.ulReserved1 = static_cast<uint32_t>(Number(words, 4));
    record.ullDataSize = cb;
    record.pBuffer = data.Get();
    const QD_HOT_WRITE_PARAM before = record;
    const QD_STATUS status = Send(Device, QD_HOT_WRITE, &record, Word(words, 5, "ok"));
    timed.Answer("hot", status, Kept(before, record));
}

void HotHuge(const std::vector<std::string>& words, QD_DUID Device)
{
    Timed timed;
    uint8_t abData[16] = {};
    QD_HOT_WRITE_PARAM record{};
    record.cbSize = sizeof record;
    record.ullDataSize = Number(words, 1);
    record.pBuffer = abData;
    const QD_HOT_WRITE_PARAM before = record;
    const QD_STATUS status = QD_DeviceControl(Device, QD_HOT_WRITE, &record);
    timed.Answer("hot-huge", status, Kept(before, record));
}

void Power(const std::vector<std::string>& words, QD_DUID Device)
{
    Timed timed;
    uint32_t aulWords[16];
    for (uint32_t& ulWord : aulWords)
        ulWord = kUnwrittenWord;
    aulWords[0] = static_cast<uint32_t>(Number(words, 1));
    const QD_STATUS status = QD_DeviceControl(Device, QD_GET_POWER_STATUS, aulWords);
    std::string fields;
    for (int i = 1; i <= 7; ++i)
        fields += (i > 1 ? " w" : "w") + std::to_string(i) + "=" + std::to_string(aulWords[i]);
    timed.Answer("power", status, fields);
}

void Battery(QD_DUID Device)
{
    Timed timed;
    QD_BATTERY_STATUS record{};
    record.ulSize = sizeof record;
    const QD_STATUS status = QD_DeviceControl(Device, QD_GET_BATTERY_STATUS, &record);
    timed.Answer("battery", status,
                 "byte=" + std::to_string(record.ulStatus)
                     + " charge=" + std::to_string(record.ulChargeLevel));
}

} // namespace

bool RunFlatCommand(const std::vector<std::string>& words, QD_DUID CurrentDevice)
{
    const std::string& verb = words[0];
    if (verb == "lines")
        Lines(words, CurrentDevice);
    else if (verb == "msg-set")
        MessageSet(words, CurrentDevice);
    else if (verb == "msg-get")
        MessageGet(words, CurrentDevice);
    else if (verb == "calc")
        CalcFormat(words, CurrentDevice);
    else if (verb == "temp")
        TempFormat(words, CurrentDevice);
    else if (verb == "reg-get" || verb == "reg-set")
        Register(words, CurrentDevice);
    else if (verb == "reg-huge")
        RegisterHuge(words, CurrentDevice);
    else if (verb == "hot")
        HotWrite(words, CurrentDevice);
    else if (verb == "hot-huge")
        HotHuge(words, CurrentDevice);
    else if (verb == "power")
        Power(words, CurrentDevice);
    else if (verb == "battery")
        Battery(CurrentDevice);
    else
        return false;
    return true;
}

} // namespace sysclient
