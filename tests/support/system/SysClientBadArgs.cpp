// The bad-argument sweep of qd-sysclient.exe: every export and every
// function index, with arguments that no careful caller passes.
#include "SysClientBadArgs.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>

#include "SysClientOutput.h"
#include "ZUDADAZ.h"

namespace sysclient {
namespace {

constexpr size_t kPage = 4096;
constexpr size_t kMaxFaultLines = 40;
// Function indexes tried per device type: past the longest table (66 rows).
constexpr uint32_t kIndexLimit = 72;
// Device types tried: the five, the global one and two that do not exist.
constexpr uint32_t kTypeCodes[] = {0, 1, 2, 3, 4, 5, 6, 0xFF};
// Size words tried while looking for a row's size: 0 to this, by fours.
constexpr uint32_t kLargestRow = 256;
constexpr int kRandomRecords = 3;
constexpr int kRandomHandles = 24;
constexpr QD_DEVICE_MODEL kMadeUpModel = 0x7F5A3C11;

bool IsKnownStatus(QD_STATUS status)
{
    switch (static_cast<uint32_t>(status)) {
#define QD_X_STATUS_CASE(name, code) case static_cast<uint32_t>(code):
        QD_STATUS_LIST(QD_X_STATUS_CASE)
#undef QD_X_STATUS_CASE
    case static_cast<uint32_t>(QD_FEATURE_NOT_FOUND):
    case static_cast<uint32_t>(QD_FEATURE_FILE_ERROR):
        return true;
    default:
        return false;
    }
}

// Memory whose access the sweep controls: a writable page followed by one
// that cannot be touched, and a page that can only be read.
class Arena
{
  public:
    Arena()
    {
        m_pBase =
            static_cast<uint8_t*>(VirtualAlloc(nullptr, 3 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD dwOld = 0;
        if (m_pBase && !VirtualProtect(NoAccess(), kPage, PAGE_NOACCESS, &dwOld))
            m_pBase = nullptr;
    }
    ~Arena()
    {
        if (m_pBase)
            VirtualFree(m_pBase, 0, MEM_RELEASE);
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    bool IsReady() const { return m_pBase != nullptr; }
    uint8_t* Writable() { return m_pBase; }
    uint8_t* NoAccess() { return m_pBase + kPage; }
    uint8_t* ReadOnly() { return m_pBase + 2 * kPage; }

    // The writable page, zero-filled, with this size word.
    void* Record(uint32_t ulSize)
    {
        memset(Writable(), 0, kPage);
        memcpy(Writable(), &ulSize, sizeof ulSize);
        return Writable();
    }
    // The read-only page, zero-filled, with this size word.
    void* ReadOnlyRecord(uint32_t ulSize)
    {
        DWORD dwOld = 0;
        VirtualProtect(ReadOnly(), kPage, PAGE_READWRITE, &dwOld);
        memset(ReadOnly(), 0, kPage);
        memcpy(ReadOnly(), &ulSize, sizeof ulSize);
        VirtualProtect(ReadOnly(), kPage, PAGE_READONLY, &dwOld);
        return ReadOnly();
    }
    // cb bytes at the end of the writable page, with this size word: a
    // record that claims more runs into the page that cannot be touched.
    void* Tail(size_t cb, uint32_t ulSize = 0)
    {
        uint8_t* p = NoAccess() - cb;
        memset(p, 0, cb);
        if (cb >= sizeof ulSize)
            memcpy(p, &ulSize, sizeof ulSize);
        return p;
    }

  private:
    uint8_t* m_pBase = nullptr;
};

struct tDevice
{
    QD_DUID DUID;
    uint32_t Type;
    QD_DEVICE_MODEL Model;
};

class Sweep
{
  public:
    explicit Sweep(uint32_t ulSeed) : m_Random(ulSeed) {}

    bool Run()
    {
        if (!m_Arena.IsReady())
            return false;
        FindDevices();
        MakeUpDuids();
        Enumeration();
        DeviceRecords();
        Names();
        Events();
        Versions();
        Identifiers();
        Features();
        for (const tDevice& device : m_Devices)
            Requests(device);
        for (QD_DUID DUID : m_MadeUp)
            RequestsOnMadeUpDevice(DUID);
        OpenAndClose();
        QD_Main(nullptr); // in a client it must return at once
        return true;
    }

    uint64_t Calls() const { return m_ullCalls; }
    uint64_t Faults() const { return m_ullFaults; }
    size_t DeviceCount() const { return m_Devices.size(); }

  private:
    // One answer: a status of the interface, and one of `allowed` when given.
    void Expect(const std::string& what, QD_STATUS status, std::initializer_list<QD_STATUS> allowed = {})
    {
        ++m_ullCalls;
        bool bGood = IsKnownStatus(status);
        if (bGood && allowed.size() != 0) {
            bGood = false;
            for (QD_STATUS ok : allowed)
                bGood = bGood || ok == status;
        }
        if (!bGood)
            Fault(what + " status=" + StatusText(status));
    }
    // A failure, whichever.
    void ExpectFailure(const std::string& what, QD_STATUS status)
    {
        Expect(what, status);
        if (IsKnownStatus(status) && (static_cast<uint32_t>(status) & 0x80000000u) == 0)
            Fault(what + " succeeded: status=" + StatusText(status));
    }
    void Fault(const std::string& text)
    {
        if (m_ullFaults++ < kMaxFaultLines)
            Print("fault " + text);
    }

    uint64_t Random64() { return (static_cast<uint64_t>(m_Random()) << 32) | m_Random(); }

    void FindDevices()
    {
        QD_POSITION position = QD_INVALID_POS;
        QD_STATUS status = QD_GetFirstDevicePosition(&position);
        while (status == QD_SUCCESS && position != QD_INVALID_POS) {
            QD_DEVICE_INFO info{};
            info.cbSize = sizeof info;
            if (QD_GetDeviceInfo(position, &info) == QD_SUCCESS)
                m_Devices.push_back(tDevice{info.DUID, info.DeviceType, info.Model});
            status = QD_GetNextDevicePosition(&position);
        }
        m_Devices.push_back(tDevice{QD_GLOBAL_DUID, QD_DEVICETYPE_GLOBAL, 0});
    }

    bool IsRealDuid(QD_DUID DUID) const
    {
        for (const tDevice& device : m_Devices)
            if (device.DUID == DUID)
                return true;
        return DUID == QD_GLOBAL_DUID;
    }

    // DUIDs that name no device: none at all, positions inside a record,
    // a real position with another sequence number, and random words.
    void MakeUpDuids()
    {
        std::vector<QD_DUID> candidates = {0, 1, QD_INVALID_DUID_VALUE, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFull};
        const QD_DUID Real = m_Devices.front().DUID;
        if (Real != QD_GLOBAL_DUID) {
            candidates.push_back(Real + 8);
            candidates.push_back(Real - 8);
            candidates.push_back(Real ^ (1ull << 20));
            candidates.push_back(Real & 0xFFFFFull);
            candidates.push_back(Real | 0xFFFFFFFF00000000ull);
        }
        for (int i = 0; i < 4; ++i)
            candidates.push_back(Random64());
        for (QD_DUID DUID : candidates)
            if (!IsRealDuid(DUID))
                m_MadeUp.push_back(DUID);
    }

    const tDevice* DeviceOfType(uint32_t ulType) const
    {
        for (const tDevice& device : m_Devices)
            if (device.Type == ulType && device.DUID != QD_GLOBAL_DUID)
                return &device;
        return nullptr;
    }

    // Pointer arguments that no call may use: none, unreadable, read-only,
    // and one whose last bytes run into unreadable memory.
    template <class Call>
    void BadOutPointers(const std::string& what, size_t cbArgument, Call call)
    {
        Expect(what + "(NULL)", call(nullptr), {QD_INVALID_POINTER});
        Expect(what + "(unreadable)", call(m_Arena.NoAccess()), {QD_INVALID_POINTER});
        Expect(what + "(read-only)", call(m_Arena.ReadOnlyRecord(0)), {QD_INVALID_POINTER});
        Expect(what + "(short)", call(m_Arena.Tail(cbArgument - 1)), {QD_INVALID_POINTER});
        Expect(what + "(fits)", call(m_Arena.Tail(cbArgument)), {QD_SUCCESS});
    }

    void Enumeration()
    {
        BadOutPointers("QD_GetDeviceCount", sizeof(uint32_t),
                       [](void* p) { return QD_GetDeviceCount(static_cast<uint32_t*>(p)); });
        BadOutPointers("QD_GetVeltoDeviceCount", sizeof(uint32_t),
                       [](void* p) { return QD_GetVeltoDeviceCount(static_cast<uint32_t*>(p)); });
        BadOutPointers("QD_GetFirstDevicePosition", sizeof(QD_POSITION),
                       [](void* p) { return QD_GetFirstDevicePosition(static_cast<QD_POSITION*>(p)); });
        BadOutPointers("QD_GetNextDevicePosition", sizeof(QD_POSITION), [](void* p) {
            if (p != nullptr && !IsBadWritePtr(p, sizeof(QD_POSITION)))
                *static_cast<QD_POSITION*>(p) = QD_INVALID_POS;
            return QD_GetNextDevicePosition(static_cast<QD_POSITION*>(p));
        });
        for (QD_DUID Position : m_MadeUp) {
            if (Position == QD_INVALID_POS)
                continue;
            QD_POSITION pos = Position;
            const QD_STATUS status = QD_GetNextDevicePosition(&pos);
            // A stale position may still lead on; one that no enumeration
            // gives is refused and left alone.
            Expect("QD_GetNextDevicePosition(made-up " + Hex(Position) + ")", status,
                   {QD_SUCCESS, QD_INVALID_PARAMETER});
            if (status == QD_INVALID_PARAMETER && pos != Position)
                Fault("QD_GetNextDevicePosition changed a refused position " + Hex(Position));
        }
    }

    template <class Info, class Call>
    void DeviceRecord(const std::string& what, Call call)
    {
        const QD_POSITION First = m_Devices.front().DUID;
        const uint32_t cbInfo = sizeof(Info);
        Expect(what + "(NULL)", call(First, nullptr), {QD_INVALID_POINTER});
        Expect(what + "(unreadable)", call(First, m_Arena.NoAccess()), {QD_INVALID_POINTER});
        Expect(what + "(read-only)", call(First, m_Arena.ReadOnlyRecord(cbInfo)), {QD_INVALID_POINTER});
        Expect(what + "(short)", call(First, m_Arena.Tail(cbInfo - 8, cbInfo)), {QD_INVALID_POINTER});
        Expect(what + "(size 0xFFFFFFFF)", call(First, m_Arena.Record(0xFFFFFFFFu)), {QD_INVALID_POINTER});
        Expect(what + "(size word only)", call(QD_INVALID_POS, m_Arena.Tail(4, cbInfo)),
               {QD_INVALID_POINTER});
        for (QD_DUID DUID : m_MadeUp) {
            if (DUID == QD_INVALID_POS)
                continue;
            ExpectFailure(what + "(position " + Hex(DUID) + ")", call(DUID, m_Arena.Record(cbInfo)));
            auto* pInfo = static_cast<Info*>(m_Arena.Record(cbInfo));
            pInfo->DUID = DUID;
            Expect(what + "(DUID " + Hex(DUID) + ")", call(QD_INVALID_POS, pInfo), {QD_INVALID_DUID});
        }
        // By DUID, with a record too small to hold the DUID.
        Expect(what + "(size 8, by DUID)", call(QD_INVALID_POS, m_Arena.Record(8)), {QD_INVALID_SIZE});
    }

    void DeviceRecords()
    {
        DeviceRecord<QD_DEVICE_INFO>("QD_GetDeviceInfo", [](QD_POSITION pos, void* p) {
            return QD_GetDeviceInfo(pos, static_cast<QD_DEVICE_INFO*>(p));
        });
        DeviceRecord<QD_DEVICE_INFO2>("QD_GetDeviceInfo2", [](QD_POSITION pos, void* p) {
            return QD_GetDeviceInfo2(pos, static_cast<QD_DEVICE_INFO2*>(p));
        });
        for (QD_DUID DUID : m_MadeUp)
            Expect("QD_GetDeviceDetails(" + Hex(DUID) + ")", QD_GetDeviceDetails(DUID, m_Arena.Record(16)),
                   {QD_INVALID_DUID});
        Expect("QD_GetDeviceDetails(global)", QD_GetDeviceDetails(QD_GLOBAL_DUID, m_Arena.Record(16)));
        if (const tDevice* pMouse = DeviceOfType(QD_DEVICETYPE_MOUSE)) {
            const QD_DUID Mouse = pMouse->DUID;
            Expect("QD_GetDeviceDetails(mouse, NULL)", QD_GetDeviceDetails(Mouse, nullptr),
                   {QD_INVALID_POINTER});
            Expect("QD_GetDeviceDetails(mouse, unreadable)", QD_GetDeviceDetails(Mouse, m_Arena.NoAccess()),
                   {QD_INVALID_POINTER});
            Expect("QD_GetDeviceDetails(mouse, read-only)",
                   QD_GetDeviceDetails(Mouse, m_Arena.ReadOnlyRecord(16)), {QD_INVALID_POINTER});
            Expect("QD_GetDeviceDetails(mouse, short)", QD_GetDeviceDetails(Mouse, m_Arena.Tail(12, 16)),
                   {QD_INVALID_POINTER});
            Expect("QD_GetDeviceDetails(mouse, size 12)", QD_GetDeviceDetails(Mouse, m_Arena.Record(12)),
                   {QD_INVALID_SIZE});
        }
        for (const tDevice& device : m_Devices)
            for (void* p : {static_cast<void*>(nullptr), static_cast<void*>(m_Arena.NoAccess())})
                Expect("QD_GetDeviceDetails(" + Hex(device.DUID) + ", bad pointer)",
                       QD_GetDeviceDetails(device.DUID, p));
    }

    void Names()
    {
        const QD_DUID Device = m_Devices.front().DUID;
        char* pBuffer = reinterpret_cast<char*>(m_Arena.Record(0));
        Expect("QD_GetDeviceName(NULL)", QD_GetDeviceName(Device, nullptr, 64), {QD_INVALID_POINTER});
        Expect("QD_GetDeviceName(size 0)", QD_GetDeviceName(Device, pBuffer, 0), {QD_INVALID_SIZE});
        Expect("QD_GetDeviceName(size 1)", QD_GetDeviceName(Device, pBuffer, 1), {QD_INVALID_SIZE});
        Expect("QD_GetDeviceName(unreadable)",
               QD_GetDeviceName(Device, reinterpret_cast<char*>(m_Arena.NoAccess()), 64),
               {QD_INVALID_POINTER});
        Expect("QD_GetDeviceName(read-only)",
               QD_GetDeviceName(Device, static_cast<char*>(m_Arena.ReadOnlyRecord(0)), 64),
               {QD_INVALID_POINTER});
        Expect("QD_GetDeviceName(short)", QD_GetDeviceName(Device, static_cast<char*>(m_Arena.Tail(8)), 64),
               {QD_INVALID_POINTER});
        Expect("QD_GetDeviceName(size 0xFFFFFFFF)", QD_GetDeviceName(Device, pBuffer, 0xFFFFFFFFu),
               {QD_INVALID_POINTER});
        for (QD_DUID DUID : m_MadeUp)
            Expect("QD_GetDeviceName(" + Hex(DUID) + ")", QD_GetDeviceName(DUID, pBuffer, 64),
                   {QD_INVALID_DUID});
    }

    QD_REG_INFO* RegRecord(QD_DUID DUID, QD_EVENT_TYPE EventType)
    {
        auto* pInfo = static_cast<QD_REG_INFO*>(m_Arena.Record(sizeof(QD_REG_INFO)));
        pInfo->DUID = DUID;
        pInfo->EventType = EventType;
        pInfo->dwFlags = QD_EVENT_FLAG_CALLBACK; // a NULL callback delivers nothing
        pInfo->hEventHandle = QD_INVALID_HANDLE_VALUE;
        return pInfo;
    }

    void ExpectNoRegistration(const std::string& what, QD_HANDLE hEvent)
    {
        ++m_ullCalls;
        if (hEvent != QD_INVALID_HANDLE_VALUE) {
            Fault(what + " gave handle " + Hex(static_cast<uint64_t>(hEvent)));
            QD_UnregisterEvent(hEvent);
        }
    }

    void Events()
    {
        const uint32_t cbReg = sizeof(QD_REG_INFO);
        ExpectNoRegistration("QD_RegisterEvent(NULL)", QD_RegisterEvent(nullptr));
        ExpectNoRegistration("QD_RegisterEvent(unreadable)",
                             QD_RegisterEvent(reinterpret_cast<QD_REG_INFO*>(m_Arena.NoAccess())));
        ExpectNoRegistration("QD_RegisterEvent(read-only)",
                             QD_RegisterEvent(static_cast<QD_REG_INFO*>(m_Arena.ReadOnlyRecord(cbReg))));
        ExpectNoRegistration("QD_RegisterEvent(short)",
                             QD_RegisterEvent(static_cast<QD_REG_INFO*>(m_Arena.Tail(cbReg - 8, cbReg))));
        QD_REG_INFO* pInfo = RegRecord(QD_GLOBAL_DUID, QD_EVENT_DEVICE_ARRIVAL);
        pInfo->cbSize = cbReg - 8;
        pInfo->Status = 0x12345678;
        ExpectNoRegistration("QD_RegisterEvent(size 88)", QD_RegisterEvent(pInfo));
        if (pInfo->Status != 0x12345678)
            Fault("QD_RegisterEvent(size 88) wrote the record");

        pInfo = RegRecord(QD_GLOBAL_DUID, QD_EVENT_DEVICE_ARRIVAL);
        pInfo->pfnCallback = reinterpret_cast<QD_EVENT_CALLBACK>(m_Arena.NoAccess());
        ExpectNoRegistration("QD_RegisterEvent(unreadable callback)", QD_RegisterEvent(pInfo));
        Expect("QD_RegisterEvent(unreadable callback) status", pInfo->Status, {QD_INVALID_CALLBACK});
        for (QD_DUID DUID : m_MadeUp) {
            pInfo = RegRecord(DUID, QD_EVENT_READ_COMPLETE);
            ExpectNoRegistration("QD_RegisterEvent(" + Hex(DUID) + ")", QD_RegisterEvent(pInfo));
            Expect("QD_RegisterEvent(" + Hex(DUID) + ") status", pInfo->Status, {QD_INVALID_DUID});
        }
        for (const tDevice& device : m_Devices) {
            for (QD_EVENT_TYPE EventType : {0x7F000001u, 0xFFFFFFFFu, 0x06000000u, 0x05FFFFFFu}) {
                pInfo = RegRecord(device.DUID, EventType);
                ExpectNoRegistration("QD_RegisterEvent(" + Hex(device.DUID) + ", type " + Hex(EventType)
                                         + ")",
                                     QD_RegisterEvent(pInfo));
                ExpectFailure("QD_RegisterEvent(" + Hex(device.DUID) + ", type " + Hex(EventType)
                                  + ") status",
                              pInfo->Status);
            }
        }

        Expect("QD_RegisterMultipleEvents(0, NULL)", QD_RegisterMultipleEvents(0, nullptr), {QD_SUCCESS});
        Expect("QD_RegisterMultipleEvents(1, NULL)", QD_RegisterMultipleEvents(1, nullptr),
               {QD_INVALID_POINTER});
        Expect("QD_RegisterMultipleEvents(1, unreadable)",
               QD_RegisterMultipleEvents(1, reinterpret_cast<QD_REG_INFO*>(m_Arena.NoAccess())),
               {QD_INVALID_POINTER});
        Expect("QD_RegisterMultipleEvents(1, read-only)",
               QD_RegisterMultipleEvents(1, static_cast<QD_REG_INFO*>(m_Arena.ReadOnlyRecord(cbReg))),
               {QD_INVALID_POINTER});
        Expect("QD_RegisterMultipleEvents(2, one record)",
               QD_RegisterMultipleEvents(2, static_cast<QD_REG_INFO*>(m_Arena.Tail(cbReg, cbReg))),
               {QD_INVALID_POINTER});
        for (uint32_t ulCount : {2049u, 0x02000000u, 0xFFFFFFFFu})
            Expect("QD_RegisterMultipleEvents(" + std::to_string(ulCount) + ")",
                   QD_RegisterMultipleEvents(ulCount, static_cast<QD_REG_INFO*>(m_Arena.Record(cbReg))),
                   {QD_INVALID_PARAMETER});

        Handles();
    }

    void Handles()
    {
        Expect("QD_UnregisterEvent(-1)", QD_UnregisterEvent(QD_INVALID_HANDLE_VALUE), {QD_INVALID_PARAMETER});
        for (int i = 0; i < kRandomHandles; ++i) {
            const QD_HANDLE hEvent = static_cast<QD_HANDLE>(Random64());
            if (hEvent != QD_INVALID_HANDLE_VALUE)
                Expect("QD_UnregisterEvent(" + Hex(static_cast<uint64_t>(hEvent)) + ")",
                       QD_UnregisterEvent(hEvent), {QD_INVALID_HANDLE});
        }
        // A real registration: handles next to it name nothing, and it
        // survives them.
        QD_REG_INFO* pInfo = RegRecord(QD_GLOBAL_DUID, QD_EVENT_DEVICE_ARRIVAL);
        const QD_HANDLE hReal = QD_RegisterEvent(pInfo);
        Expect("QD_RegisterEvent(arrival, NULL callback)",
               hReal == QD_INVALID_HANDLE_VALUE ? pInfo->Status : 0, {QD_SUCCESS});
        if (hReal == QD_INVALID_HANDLE_VALUE)
            return;
        const uint64_t ullReal = static_cast<uint64_t>(hReal);
        for (uint64_t ullNear :
             {ullReal ^ 0x10000ull, ullReal ^ 0x8000ull, ullReal + 1, ullReal ^ (1ull << 40)})
            Expect("QD_UnregisterEvent(near " + Hex(ullNear) + ")",
                   QD_UnregisterEvent(static_cast<QD_HANDLE>(ullNear)), {QD_INVALID_HANDLE});
        Expect("QD_UnregisterEvent(real)", QD_UnregisterEvent(hReal), {QD_SUCCESS});
        Expect("QD_UnregisterEvent(real, again)", QD_UnregisterEvent(hReal), {QD_INVALID_HANDLE});
    }

    void Versions()
    {
        char* pBuffer = static_cast<char*>(m_Arena.Record(0));
        Expect("QD_GetDriverVersionString(NULL)", QD_GetDriverVersionString(nullptr, 64),
               {QD_INVALID_POINTER});
        Expect("QD_GetDriverVersionString(size 0)", QD_GetDriverVersionString(pBuffer, 0), {QD_INVALID_SIZE});
        Expect("QD_GetDriverVersionString(size 2)", QD_GetDriverVersionString(pBuffer, 2), {QD_INVALID_SIZE});
        Expect("QD_GetDriverVersionString(unreadable)",
               QD_GetDriverVersionString(reinterpret_cast<char*>(m_Arena.NoAccess()), 64),
               {QD_INVALID_POINTER});
        Expect("QD_GetDriverVersionString(read-only)",
               QD_GetDriverVersionString(static_cast<char*>(m_Arena.ReadOnlyRecord(0)), 64),
               {QD_INVALID_POINTER});
        Expect("QD_GetDriverVersionString(short)",
               QD_GetDriverVersionString(static_cast<char*>(m_Arena.Tail(4)), 64), {QD_INVALID_POINTER});

        uint32_t cbSize = 64;
        Expect("QD_GetXCVerStringA(NULL, NULL)", QD_GetXCVerStringA(nullptr, nullptr),
               {QD_INVALID_PARAMETER});
        Expect("QD_GetXCVerStringA(buffer, NULL)", QD_GetXCVerStringA(pBuffer, nullptr),
               {QD_INVALID_POINTER});
        Expect("QD_GetXCVerStringA(NULL, size)", QD_GetXCVerStringA(nullptr, &cbSize), {QD_INVALID_POINTER});
        Expect("QD_GetXCVerStringA(unreadable, size)",
               QD_GetXCVerStringA(reinterpret_cast<char*>(m_Arena.NoAccess()), &cbSize),
               {QD_INVALID_POINTER});
        Expect("QD_GetXCVerStringA(buffer, unreadable)",
               QD_GetXCVerStringA(pBuffer, reinterpret_cast<uint32_t*>(m_Arena.NoAccess())),
               {QD_INVALID_POINTER});
        Expect("QD_GetXCVerStringA(buffer, read-only)",
               QD_GetXCVerStringA(pBuffer, static_cast<uint32_t*>(m_Arena.ReadOnlyRecord(64))),
               {QD_INVALID_POINTER});
        cbSize = 64;
        Expect("QD_GetXCVerStringA(short, size)",
               QD_GetXCVerStringA(static_cast<char*>(m_Arena.Tail(8)), &cbSize), {QD_INVALID_POINTER});
        for (void* p : {static_cast<void*>(nullptr), static_cast<void*>(m_Arena.NoAccess())})
            Expect("QD_GetXCVerStringW(bad)",
                   QD_GetXCVerStringW(static_cast<WCHAR*>(p), static_cast<uint32_t*>(p)),
                   {QD_NOT_IMPLEMENTED});
    }

    void Identifiers()
    {
        char* pszUID = nullptr;
        uint32_t ulKind = 0;
        uint64_t cbLength = 0;
        auto* pNoAccess = m_Arena.NoAccess();
        Expect("QD_GetClientUIDString(NULL, NULL, NULL)",
               QD_GetClientUIDString(nullptr, nullptr, nullptr, FALSE), {QD_INVALID_POINTER});
        Expect("QD_GetClientUIDString(unreadable, -, kind)",
               QD_GetClientUIDString(reinterpret_cast<char**>(pNoAccess), nullptr, &ulKind, FALSE),
               {QD_INVALID_POINTER});
        Expect("QD_GetClientUIDString(read-only, -, kind)",
               QD_GetClientUIDString(static_cast<char**>(m_Arena.ReadOnlyRecord(0)), nullptr, &ulKind, FALSE),
               {QD_INVALID_POINTER});
        Expect("QD_GetClientUIDString(uid, -, unreadable)",
               QD_GetClientUIDString(&pszUID, nullptr, reinterpret_cast<uint32_t*>(pNoAccess), FALSE),
               {QD_INVALID_POINTER});
        Expect("QD_GetClientUIDString(uid, unreadable, kind)",
               QD_GetClientUIDString(&pszUID, reinterpret_cast<uint64_t*>(pNoAccess), &ulKind, FALSE),
               {QD_INVALID_POINTER});
        const QD_STATUS status = QD_GetClientUIDString(&pszUID, &cbLength, &ulKind, TRUE);
        Expect("QD_GetClientUIDString", status);
        if (pszUID != nullptr)
            Expect("QD_DestroyUIDString", QD_DestroyUIDString(pszUID, ulKind), {QD_SUCCESS});
        Expect("QD_DestroyUIDString(NULL)", QD_DestroyUIDString(nullptr, UID_KIND_HEAP), {QD_SUCCESS});
        Expect("QD_DestroyUIDString(NULL, kind 7)", QD_DestroyUIDString(nullptr, 7),
               {QD_SUCCESS, QD_INVALID_PARAMETER});
        Expect("QD_DestroyUIDString(kind 7)", QD_DestroyUIDString(static_cast<char*>(m_Arena.Record(0)), 7),
               {QD_INVALID_PARAMETER});

        Expect("QD_GenerateAndReserveUserRegSubKey", QD_GenerateAndReserveUserRegSubKey());
        Expect("QD_GetUserRegSubKey(NULL)", QD_GetUserRegSubKey(nullptr, KEY_READ), {QD_INVALID_POINTER});
        Expect("QD_GetUserRegSubKey(unreadable)",
               QD_GetUserRegSubKey(reinterpret_cast<HKEY*>(pNoAccess), KEY_READ), {QD_INVALID_POINTER});
        Expect("QD_GetUserRegSubKey(read-only)",
               QD_GetUserRegSubKey(static_cast<HKEY*>(m_Arena.ReadOnlyRecord(0)), KEY_READ),
               {QD_INVALID_POINTER});
        HKEY hKey = nullptr;
        Expect("QD_GetUserRegSubKey(bad access)", QD_GetUserRegSubKey(&hKey, 0xFFFFFFFFu));
        if (hKey != nullptr)
            RegCloseKey(hKey);
    }

    void Features()
    {
        auto* pNoAccess = reinterpret_cast<uint32_t*>(m_Arena.NoAccess());
        for (const tDevice& device : m_Devices) {
            const std::string model = Hex(device.Model);
            uint32_t ulCount = 0;
            Expect("QD_GetFeatureList(" + model + ", NULL, NULL)",
                   QD_GetFeatureList(device.Model, nullptr, nullptr), {QD_INVALID_POINTER});
            ExpectFailure("QD_GetFeatureList(" + model + ", NULL, unreadable)",
                          QD_GetFeatureList(device.Model, nullptr, pNoAccess));
            ExpectFailure(
                "QD_GetFeatureList(" + model + ", NULL, read-only)",
                QD_GetFeatureList(device.Model, nullptr, static_cast<uint32_t*>(m_Arena.ReadOnlyRecord(0))));
            ulCount = 16;
            ExpectFailure("QD_GetFeatureList(" + model + ", unreadable, 16)",
                          QD_GetFeatureList(device.Model, pNoAccess, &ulCount));
            ulCount = 0xFFFFFFFFu;
            ExpectFailure("QD_GetFeatureList(" + model + ", short, 0xFFFFFFFF)",
                          QD_GetFeatureList(device.Model, static_cast<uint32_t*>(m_Arena.Tail(8)), &ulCount));
            Expect("QD_GetFeatureInfo(" + model + ", NULL, NULL)",
                   QD_GetFeatureInfo(device.Model, 1, nullptr, nullptr), {QD_INVALID_POINTER});
            uint32_t cbInfo = 4096;
            ExpectFailure(
                "QD_GetFeatureInfo(" + model + ", unreadable, 4096)",
                QD_GetFeatureInfo(device.Model, 1, reinterpret_cast<tFeatureInfo*>(pNoAccess), &cbInfo));
            ExpectFailure(
                "QD_GetFeatureInfo(" + model + ", info, unreadable)",
                QD_GetFeatureInfo(device.Model, 1, static_cast<tFeatureInfo*>(m_Arena.Record(0)), pNoAccess));
            cbInfo = 0xFFFFFFFFu;
            Expect("QD_GetFeatureInfo(" + model + ", short, 0xFFFFFFFF)",
                   QD_GetFeatureInfo(device.Model, 1, static_cast<tFeatureInfo*>(m_Arena.Tail(8)), &cbInfo));
        }
        uint32_t ulCount = 0;
        Expect("QD_GetFeatureList(made-up model)", QD_GetFeatureList(kMadeUpModel, nullptr, &ulCount),
               {QD_INVALID_PARAMETER});
        uint32_t cbInfo = 0;
        Expect("QD_GetFeatureInfo(made-up model)", QD_GetFeatureInfo(kMadeUpModel, 1, nullptr, &cbInfo),
               {QD_INVALID_PARAMETER});
    }

    // A record of random words: sizes, counts, and pointers to memory of
    // every kind, behind the size word.
    void* RandomRecord(uint32_t cbRecord)
    {
        auto* pRecord = static_cast<uint8_t*>(m_Arena.Record(cbRecord));
        const uint64_t palette[] = {0,
                                    1,
                                    0xFFFFFFFFull,
                                    0xFFFFFFFFFFFFFFFFull,
                                    kPage,
                                    reinterpret_cast<uintptr_t>(m_Arena.NoAccess()),
                                    reinterpret_cast<uintptr_t>(m_Arena.ReadOnly()),
                                    reinterpret_cast<uintptr_t>(m_Arena.NoAccess() - 16),
                                    0x0000000100000000ull};
        for (size_t offset = 8; offset + sizeof(uint64_t) <= cbRecord; offset += sizeof(uint64_t)) {
            const uint32_t ulPick = m_Random() % (2 * (sizeof palette / sizeof palette[0]));
            const uint64_t ullWord = ulPick < sizeof palette / sizeof palette[0] ? palette[ulPick]
                                     : (ulPick & 1)                              ? Random64()
                                                                                 : m_Random() % 300;
            memcpy(pRecord + offset, &ullWord, sizeof ullWord);
        }
        if (cbRecord >= 8) {
            const uint32_t ulSecond = m_Random() % 3 == 0 ? m_Random() : m_Random() % 64;
            memcpy(pRecord + 4, &ulSecond, sizeof ulSecond);
        }
        return pRecord;
    }

    // The first size word that passes the size test with a zero-filled
    // record; every refused one is a call with a wrong size.
    uint32_t RowSize(QD_DUID DUID, QD_FUNCTION Function, const std::string& what)
    {
        for (uint32_t cb = 0; cb <= kLargestRow; cb += 4) {
            const QD_STATUS status = QD_DeviceControl(DUID, Function, m_Arena.Record(cb));
            Expect(what + " size " + std::to_string(cb), status);
            if (status != QD_INVALID_SIZE)
                return cb;
        }
        return kLargestRow;
    }

    void Request(QD_DUID DUID, QD_FUNCTION Function, const std::string& what, bool bRandomRecords)
    {
        const uint32_t cbRow = RowSize(DUID, Function, what);
        Expect(what + " NULL", QD_DeviceControl(DUID, Function, nullptr));
        Expect(what + " unreadable", QD_DeviceControl(DUID, Function, m_Arena.NoAccess()));
        Expect(what + " read-only", QD_DeviceControl(DUID, Function, m_Arena.ReadOnlyRecord(cbRow)));
        if (cbRow > 8)
            Expect(what + " short", QD_DeviceControl(DUID, Function, m_Arena.Tail(8, cbRow)));
        for (uint32_t cb : {cbRow + 4, 0x7FFFFFFFu, 0xFFFFFFFFu})
            Expect(what + " size " + Hex(cb), QD_DeviceControl(DUID, Function, m_Arena.Record(cb)));
        if (!bRandomRecords)
            return;
        for (int i = 0; i < kRandomRecords; ++i)
            Expect(what + " random", QD_DeviceControl(DUID, Function, RandomRecord(cbRow)));
    }

    void Requests(const tDevice& device)
    {
        for (uint32_t ulType : kTypeCodes) {
            const bool bOwnType = ulType == 0 || ulType == device.Type;
            for (uint32_t ulIndex = 0; ulIndex < kIndexLimit; ++ulIndex) {
                const QD_FUNCTION Function = (ulType << 24) | ulIndex;
                const std::string what = "QD_DeviceControl(" + Hex(device.DUID) + ", " + Hex(Function) + ")";
                if (!bOwnType) {
                    for (void* p : {static_cast<void*>(nullptr), m_Arena.Record(16)})
                        Expect(what, QD_DeviceControl(device.DUID, Function, p), {QD_INVALID_FUNCTION});
                    continue;
                }
                // Registrations travel only through the event exports' own
                // checks; their bare records are tried there.
                const bool bEventCode = Function == QD_REGISTER_EVENT || Function == QD_UNREGISTER_EVENT;
                Request(device.DUID, Function, what, !bEventCode);
            }
            if (bOwnType)
                Expect("QD_DeviceControl(far index)",
                       QD_DeviceControl(device.DUID, (ulType << 24) | 0x800000, m_Arena.Record(16)),
                       {QD_INVALID_FUNCTION});
        }
    }

    void RequestsOnMadeUpDevice(QD_DUID DUID)
    {
        for (uint32_t ulType : kTypeCodes)
            for (uint32_t ulIndex = 0; ulIndex < kIndexLimit; ulIndex += 5) {
                const QD_FUNCTION Function = (ulType << 24) | ulIndex;
                for (void* p : {static_cast<void*>(nullptr), m_Arena.Record(16), RandomRecord(64)})
                    Expect("QD_DeviceControl(" + Hex(DUID) + ", " + Hex(Function) + ")",
                           QD_DeviceControl(DUID, Function, p), {QD_INVALID_DUID});
            }
    }

    void OpenAndClose()
    {
        Expect("QD_Open", QD_Open(), {QD_SUCCESS});
        Expect("QD_Open, again", QD_Open(), {QD_SUCCESS});
        Expect("QD_Close", QD_Close(), {QD_SUCCESS});
        Expect("QD_Close, the last", QD_Close(), {QD_SUCCESS});
    }

    std::mt19937 m_Random;
    Arena m_Arena;
    std::vector<tDevice> m_Devices;
    std::vector<QD_DUID> m_MadeUp;
    uint64_t m_ullCalls = 0;
    uint64_t m_ullFaults = 0;
};

} // namespace

bool RunBadArgsCommand(const std::vector<std::string>& words)
{
    if (words[0] != "bad-args")
        return false;
    Timed timed;
    const uint32_t ulSeed =
        words.size() > 1 ? static_cast<uint32_t>(strtoul(words[1].c_str(), nullptr, 0)) : 1;
    Sweep sweep(ulSeed);
    const bool bRan = sweep.Run();
    timed.Answer("bad-args", bRan ? QD_SUCCESS : QD_LOW_RESOURCES,
                 "calls=" + std::to_string(sweep.Calls()) + " faults=" + std::to_string(sweep.Faults())
                     + " devices=" + std::to_string(sweep.DeviceCount()));
    return true;
}

} // namespace sysclient
