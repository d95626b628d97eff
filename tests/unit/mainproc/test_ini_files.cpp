// Device INI files on disk: loading plain and encrypted files into the model
// table, the encrypt mode, the table's growth and the folders of a start-up load.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "IniMgr.h"
#include "IniMgrSettings.h"
#include "WndAppData.h"
#include "test_ini_fixture.h"

namespace {

constexpr char kSample[] = ";ZARN sample\r\n"
                           "[Unsupported]\r\n"
                           "PID=0x0B21, 0x0A07\r\n"
                           "PNID=5\r\n"
                           "\r\n"
                           "[0x01000005]\r\n"
                           "NAME=Glide Mouse ;the comment joins the next line to this one\r\n"
                           "CAP=0x3F\r\n"
                           "PID=0x0A10\r\n"
                           "BCDDEVICE=0x0103\r\n"
                           "CACHE=%SYSCACHEPATH%\\glide.feat\r\n"
                           "REG=1, 3-5\r\n"
                           "KEY=0x10,0x04+0x05,\"ab\"\r\n"
                           "KEY=junk\r\n"
                           "KEY=0x11\r\n"
                           "\r\n"
                           "[0x01000005-2]\r\n"
                           "NAME=Glide Mouse Pro\r\n"
                           "DEVID=7\r\n"
                           "VID=0x1111\r\n"
                           "[0X02000001]\r\n"
                           "NAME=never read\r\n"
                           "[0x02000003]\r\n"
                           "PNID=12\r\n"
                           "NAME=Board"; // no line break at the end

constexpr uint32_t Key(uint32_t kind, uint32_t number)
{
    return kind << 24 | number;
}

std::string ExeFolder()
{
    char szPath[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, szPath, sizeof(szPath));
    std::string path = szPath;
    return path.substr(0, path.find_last_of('\\') + 1);
}

// Everything a record holds, as one line per model.
std::vector<std::string> Describe(const IniTestStore& store)
{
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < store.ulCount; ++i) {
        const tModelInfo& m = store.pTable[i];
        char szNumbers[160];
        std::snprintf(szNumbers, sizeof(szNumbers),
                      "%08X-%X vid=%04X pid=%04X bcd=%04X/%04X hxp=%X pn=%d dev=%d sub=%d q=%X", m.Model,
                      m.Sub, m.VID, m.PID, m.BcdDevice, m.BcdDeviceMask, m.HxpCol, static_cast<int>(m.PnId),
                      static_cast<int>(m.DevId), static_cast<int>(m.SubId), m.QID);
        std::string line = szNumbers;
        for (const char* psz :
             {m.sName, m.sRegMap, m.sCapabilities, m.sDepth, m.sMinterm, m.sRemap, m.sFeatureCachePath})
            line += " | " + Text(psz);
        for (const KeySequence* pKey = m.pKeyList; pKey; pKey = pKey->pNext)
            line += " key" + std::to_string(pKey->ulKeyId) + "/" + std::to_string(pKey->cbElements);
        lines.push_back(line);
    }
    return lines;
}

TEST(IniFiles, LoadsAPlainFile)
{
    IniTempFolder folder;
    folder.Write("sample.ini", kSample);
    IniTestStore store;
    ASSERT_EQ(store.LoadFile(folder.PathOf("sample.ini")), 3u);
    ASSERT_EQ(store.ulCount, 3u);

    const tModelInfo* pMouse = store.Find(0x01000005);
    ASSERT_NE(pMouse, nullptr);
    EXPECT_EQ(Text(pMouse->sName), "Glide Mouse CAP=0x3F");
    EXPECT_EQ(Text(pMouse->sCapabilities), "0x3F");
    EXPECT_EQ(pMouse->PID, 0x0A10);
    EXPECT_EQ(pMouse->VID, kMakerUsbVendorId);
    EXPECT_EQ(pMouse->BcdDevice, 0x0103);
    EXPECT_EQ(pMouse->BcdDeviceMask, 0xFFFF);
    EXPECT_EQ(Text(pMouse->sFeatureCachePath), ExeFolder() + "glide.feat");
    EXPECT_EQ(Text(pMouse->sRegMap),
              "0x0000003B-00000000-00000000-00000000-00000000-00000000-00000000-00000000");
    // Two KEY lines kept in file order, the bad one between them refused.
    const KeySequence* pKey = pMouse->pKeyList;
    ASSERT_NE(pKey, nullptr);
    EXPECT_EQ(pKey->ulKeyId, 0x10u);
    ASSERT_EQ(pKey->cbElements, 9 * sizeof(uint32_t));
    EXPECT_EQ(pKey->adwElements[1], 0x70004u);
    ASSERT_NE(pKey->pNext, nullptr);
    EXPECT_EQ(pKey->pNext->ulKeyId, 0x11u);
    EXPECT_EQ(pKey->pNext->cbElements, 0u);
    EXPECT_EQ(pKey->pNext->pNext, nullptr);

    const tModelInfo* pPro = store.Find(0x01000005, 2);
    ASSERT_NE(pPro, nullptr);
    EXPECT_EQ(Text(pPro->sName), "Glide Mouse Pro");
    EXPECT_EQ(pPro->DevId, 7u);
    EXPECT_EQ(pPro->VID, 0); // VID without PID is not read

    const tModelInfo* pBoard = store.Find(0x02000003);
    ASSERT_NE(pBoard, nullptr);
    EXPECT_EQ(Text(pBoard->sName), "Board");
    EXPECT_EQ(pBoard->PnId, 12u);

    EXPECT_EQ(store.Unsupported(), (std::vector<uint32_t>{Key(1, 5), Key(3, 0x0A07), Key(3, 0x0B21)}));
}

TEST(IniFiles, FilesWithoutModelsAddNothing)
{
    IniTempFolder folder;
    const char* contents[] = {"", ";ZARN", ";ZARN\r\n; only comments\r\n",
                              "[0x01000001]\r\nNAME=no marker\r\n",
                              ";ZARN\r\n[0x01000001]\r\nHXPCOL=0x5\r\n"};
    IniTestStore store;
    for (const char* pszContent : contents) {
        SCOPED_TRACE(pszContent);
        folder.Write("empty.ini", pszContent);
        EXPECT_EQ(store.LoadFile(folder.PathOf("empty.ini")), 0u);
    }
    EXPECT_EQ(store.ulCount, 0u);
    EXPECT_EQ(store.pTable, nullptr);
}

TEST(IniFiles, TheFirstDefinitionOfAModelWins)
{
    IniTempFolder folder;
    folder.Write("a.ini", ";ZARN\r\n[0x01000001]\r\nNAME=first\r\n[0x01000001]\r\nNAME=again\r\n"
                          "[0x01000001-1]\r\nNAME=sub\r\n");
    folder.Write("b.ini", ";ZARN\r\n[0x01000001]\r\nNAME=other file\r\n[0x01000002]\r\nNAME=new\r\n");
    IniTestStore store;
    EXPECT_EQ(store.LoadFile(folder.PathOf("a.ini")), 2u);
    EXPECT_EQ(store.LoadFile(folder.PathOf("b.ini"), 0, FALSE), 1u);
    ASSERT_EQ(store.ulCount, 3u);
    EXPECT_EQ(Text(store.Find(0x01000001)->sName), "first");
    EXPECT_EQ(Text(store.Find(0x01000001, 1)->sName), "sub");
    EXPECT_EQ(Text(store.Find(0x01000002)->sName), "new");
}

TEST(IniFiles, OnlyTheFirstUnsupportedSectionIsTaken)
{
    IniTempFolder folder;
    // A blank line right after the header: the list exists and is empty.
    folder.Write("a.ini", ";ZARN\r\n[Unsupported]\r\n\r\nPID=0x1\r\n[0x01000001]\r\nNAME=a\r\n");
    folder.Write("b.ini", ";ZARN\r\n[unsupported]\r\nPID=0x2\r\n");
    IniTestStore store;
    EXPECT_EQ(store.LoadFile(folder.PathOf("a.ini")), 1u);
    EXPECT_EQ(store.LoadFile(folder.PathOf("b.ini")), 0u);
    EXPECT_NE(store.pUnsupported, nullptr);
    EXPECT_EQ(store.ulUnsupportedCount, 0u);
}

// The encrypted form of a plain file, made by the encrypt mode.
std::string EncryptThroughTheLoader(const IniTempFolder& folder, const std::string& plain)
{
    folder.Write("plain.ini", plain);
    IniTestStore store;
    store.LoadFile(folder.PathOf("plain.ini"), FLAG_ENCRYPT_INI);
    return folder.Read("plain.ini");
}

TEST(IniFiles, TheEncryptModeRewritesAFileThatLoadsLikeItsPlainText)
{
    IniTempFolder folder;
    IniTestStore plain;
    folder.Write("sample.ini", kSample);
    ASSERT_EQ(plain.LoadFile(folder.PathOf("sample.ini")), 3u);

    IniTestStore encrypting;
    EXPECT_EQ(encrypting.LoadFile(folder.PathOf("sample.ini"), FLAG_ENCRYPT_INI), 3u);
    EXPECT_EQ(Describe(encrypting), Describe(plain));
    const std::string encrypted = folder.Read("sample.ini");
    const size_t cbText = sizeof(kSample) - 1;
    ASSERT_EQ(encrypted.size(), (cbText + 7) / 8 * 8 + 12);
    EXPECT_NE(encrypted.substr(0, 5), ";ZARN");
    EXPECT_EQ(static_cast<uint8_t>(encrypted[0]) | static_cast<uint8_t>(encrypted[1]) << 8,
              static_cast<int>(cbText));
    EXPECT_EQ(GetFileAttributesA(folder.PathOf("sample.ini.tmp").c_str()), INVALID_FILE_ATTRIBUTES);

    IniTestStore decrypted;
    EXPECT_EQ(decrypted.LoadFile(folder.PathOf("sample.ini")), 3u);
    EXPECT_EQ(Describe(decrypted), Describe(plain));
    // An encrypted file is left as it is by the encrypt mode.
    IniTestStore again;
    EXPECT_EQ(again.LoadFile(folder.PathOf("sample.ini"), FLAG_ENCRYPT_INI), 3u);
    EXPECT_EQ(folder.Read("sample.ini"), encrypted);
}

TEST(IniFiles, DamagedEncryptedFilesAreSkipped)
{
    IniTempFolder folder;
    const std::string good = EncryptThroughTheLoader(folder, ";ZARN\r\n[0x01000001]\r\nNAME=sealed\r\n");
    ASSERT_EQ(good.size(), 40u + 12u); // 34 bytes of text
    const auto WithByte = [&](size_t index, char value) {
        std::string bytes = good;
        bytes[index] = value;
        return bytes;
    };
    const size_t lastBlock = good.size() - 8 - 8;
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"one byte less", good.substr(0, good.size() - 1)},
        {"one byte more", good + '\0'},
        {"shorter than the frame", good.substr(0, 11)},
        {"length word near 4 GiB", std::string("\xFF\xFF\xFF\xFF", 4) + good.substr(4)},
        {"length word 8 too large", WithByte(0, static_cast<char>(good[0] + 8))},
        {"length word 8 too small", WithByte(0, static_cast<char>(good[0] - 8))},
        {"check word changed", WithByte(good.size() - 1, static_cast<char>(good.back() ^ 0x01))},
        {"last cipher block changed", WithByte(lastBlock, static_cast<char>(good[lastBlock] ^ 0x80))},
    };
    IniTestStore store;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.Write("damaged.ini", c.bytes);
        EXPECT_EQ(store.LoadFile(folder.PathOf("damaged.ini")), 0u);
    }
    EXPECT_EQ(store.ulCount, 0u);
    folder.Write("damaged.ini", good);
    EXPECT_EQ(store.LoadFile(folder.PathOf("damaged.ini")), 1u);
    EXPECT_EQ(Text(store.pTable[0].sName), "sealed");
}

TEST(IniFiles, AFailedEncryptionKeepsThePlainFile)
{
    IniTempFolder folder;
    folder.Write("sample.ini", kSample);
    // The encrypted copy cannot be created where a folder takes its name.
    ASSERT_TRUE(CreateDirectoryA(folder.PathOf("sample.ini.tmp").c_str(), nullptr));
    IniTestStore store;
    EXPECT_EQ(store.LoadFile(folder.PathOf("sample.ini"), FLAG_ENCRYPT_INI), 3u);
    EXPECT_EQ(folder.Read("sample.ini"), kSample);
}

TEST(IniFiles, TheTableStopsAtItsCapacity)
{
    IniTempFolder folder;
    std::string text = ";ZARN\r\n";
    for (uint32_t i = 1; i <= MODEL_TABLE_CAPACITY + 6; ++i) {
        char szSection[48];
        std::snprintf(szSection, sizeof(szSection), "[0x%08X]\r\nNAME=m%u\r\n", 0x01000000 + i, i);
        text += szSection;
    }
    folder.Write("many.ini", text);
    folder.Write("more.ini", ";ZARN\r\n[0x03000001]\r\nNAME=late\r\n");
    IniTestStore store;
    EXPECT_EQ(store.LoadFile(folder.PathOf("many.ini")), static_cast<uint32_t>(MODEL_TABLE_CAPACITY));
    EXPECT_EQ(store.LoadFile(folder.PathOf("more.ini")), 0u);
    ASSERT_EQ(store.ulCount, static_cast<uint32_t>(MODEL_TABLE_CAPACITY));
    EXPECT_EQ(Text(store.pTable[MODEL_TABLE_CAPACITY - 1].sName), "m1024");
}

TEST(IniFiles, RecordsStayInPlaceWhileReadersWalkTheGrowingTable)
{
    IniTempFolder folder;
    constexpr int kFiles = 40;
    constexpr int kModelsPerFile = 20;
    for (int file = 0; file < kFiles; ++file) {
        std::string text = ";ZARN\r\n";
        for (int i = 0; i < kModelsPerFile; ++i) {
            const int index = file * kModelsPerFile + i;
            char szSection[64];
            std::snprintf(szSection, sizeof(szSection), "[0x%08X]\r\nNAME=n%d\r\n", 0x01000000 + index,
                          index);
            text += szSection;
        }
        folder.Write("f" + std::to_string(file) + ".ini", text);
    }
    IniTestStore store;
    ASSERT_EQ(store.LoadFile(folder.PathOf("f0.ini")), static_cast<uint32_t>(kModelsPerFile));
    const tModelInfo* pFirst = &store.pTable[0];
    const char* pszFirstName = pFirst->sName;

    std::atomic<bool> bStop{false};
    std::atomic<int> badReads{0};
    std::atomic<uint32_t> maxSeen{0};
    std::thread reader([&] {
        while (!bStop.load()) {
            const uint32_t ulCount = IniPublishedModelCount(&store.ulCount);
            const tModelInfo* pTable = __atomic_load_n(&store.pTable, __ATOMIC_ACQUIRE);
            for (uint32_t i = 0; i < ulCount; ++i) {
                const std::string expected = "n" + std::to_string(i);
                if (pTable[i].Model != 0x01000000 + i || !pTable[i].sName || expected != pTable[i].sName)
                    ++badReads;
            }
            maxSeen = ulCount;
        }
    });
    for (int file = 1; file < kFiles; ++file)
        EXPECT_EQ(store.LoadFile(folder.PathOf("f" + std::to_string(file) + ".ini")),
                  static_cast<uint32_t>(kModelsPerFile));
    bStop = true;
    reader.join();

    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(store.ulCount, static_cast<uint32_t>(kFiles * kModelsPerFile));
    EXPECT_EQ(&store.pTable[0], pFirst);
    EXPECT_EQ(pFirst->sName, pszFirstName);
    EXPECT_STREQ(pFirst->sName, "n0");
}

TEST(IniFiles, AFolderLoadTakesItsIniFilesOnly)
{
    IniTempFolder folder;
    folder.Write("a.ini", ";ZARN\r\n[0x01000001]\r\nNAME=a\r\n");
    folder.Write("b.INI", ";ZARN\r\n[0x01000002]\r\nNAME=b\r\n");
    folder.Write("c.txt", ";ZARN\r\n[0x01000003]\r\nNAME=c\r\n");
    ASSERT_TRUE(CreateDirectoryA(folder.PathOf("d.ini").c_str(), nullptr));
    folder.Write("d.ini\\e.ini", ";ZARN\r\n[0x01000004]\r\nNAME=e\r\n");
    IniTestStore store;
    EXPECT_EQ(store.LoadFolder(folder.Path()), 2u);
    EXPECT_EQ(store.LoadFolder(folder.Path() + "\\"), 0u);
    EXPECT_NE(store.Find(0x01000001), nullptr);
    EXPECT_NE(store.Find(0x01000002), nullptr);
    EXPECT_EQ(store.ulCount, 2u);
    EXPECT_EQ(store.LoadFolder(folder.PathOf("missing")), 0u);
}

// The machine-wide "DeviceTable" value, removed again at the end.
class DeviceTableValue
{
  public:
    DeviceTableValue(DWORD dwType, const std::string& data)
    {
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quantrel\\ZARN", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &m_hKey, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(m_hKey, "DeviceTable", 0, dwType, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
    ~DeviceTableValue()
    {
        RegDeleteValueA(m_hKey, "DeviceTable");
        RegCloseKey(m_hKey);
    }

  private:
    HKEY m_hKey = nullptr;
};

// The devices folder of this prefix, made for the test and removed after it.
class DevicesFolder
{
  public:
    DevicesFolder()
    {
        char szFolder[MAX_PATH] = {};
        EXPECT_TRUE(WndGetDevicesFolder(szFolder, MAX_PATH, FALSE, nullptr));
        m_path = szFolder;
        for (size_t cut = m_path.find('\\', 3); cut != std::string::npos; cut = m_path.find('\\', cut + 1))
            CreateDirectoryA(m_path.substr(0, cut).c_str(), nullptr);
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~DevicesFolder() { IniTempFolder::RemoveTree(m_path); }
    void Write(const std::string& name, const std::string& text) const
    {
        IniTempFolder::WriteFileBytes(m_path + "\\" + name, text);
    }

  private:
    std::string m_path;
};

TEST(IniRepository, DeviceTableFoldersComeFirstAndTheDevicesFolderLast)
{
    IniTempFolder first, second;
    first.Write("a.ini", ";ZARN\r\n[0x01000001]\r\nNAME=first\r\n");
    second.Write("b.ini", ";ZARN\r\n[0x01000001]\r\nNAME=second\r\n[0x01000002]\r\nNAME=second\r\n");
    DevicesFolder devices;
    devices.Write("c.ini", ";ZARN\r\n[0x01000002]\r\nNAME=devices\r\n[0x01000003]\r\nNAME=devices\r\n");

    const std::string list = first.Path() + '\0' + second.Path() + "\\" + '\0' + '\0';
    DeviceTableValue value(REG_MULTI_SZ, list);
    IniTestStore store;
    EXPECT_EQ(IniLoadModelRepository(store.Store(), 0, nullptr), 3u);
    ASSERT_EQ(store.ulCount, 3u);
    EXPECT_EQ(Text(store.Find(0x01000001)->sName), "first");
    EXPECT_EQ(Text(store.Find(0x01000002)->sName), "second");
    EXPECT_EQ(Text(store.Find(0x01000003)->sName), "devices");
}

TEST(IniRepository, OneFolderOrTheDefaultFolder)
{
    IniTempFolder named, fallback;
    named.Write("a.ini", ";ZARN\r\n[0x01000001]\r\nNAME=named\r\n");
    fallback.Write("b.ini", ";ZARN\r\n[0x01000002]\r\nNAME=fallback\r\n");
    {
        // A REG_SZ value without its terminator still names one folder.
        DeviceTableValue value(REG_SZ, named.Path());
        IniTestStore store;
        EXPECT_EQ(IniLoadModelRepository(store.Store(), 0, (fallback.Path() + "\\").c_str()), 1u);
        EXPECT_NE(store.Find(0x01000001), nullptr);
    }
    {
        DeviceTableValue value(REG_DWORD, std::string(4, '\0'));
        IniTestStore store;
        EXPECT_EQ(IniLoadModelRepository(store.Store(), 0, (fallback.Path() + "\\").c_str()), 1u);
        EXPECT_NE(store.Find(0x01000002), nullptr);
    }
}

} // namespace
