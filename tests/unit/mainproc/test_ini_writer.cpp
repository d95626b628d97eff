// The writer of one model: what it appends, that it reads back, and when it
// refuses to write.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "IniMgr.h"
#include "WndAppData.h"
#include "test_ini_fixture.h"

namespace {

tIniModelDescription Model(QD_DEVICE_MODEL model, const char* pszName)
{
    tIniModelDescription description = {};
    description.Model = model;
    description.pszName = pszName;
    return description;
}

TEST(IniWriter, AppendsSectionsThatReadBack)
{
    IniTempFolder folder;
    const char* keys[] = {"0x10,0x04", "", "0x11"};
    tIniModelDescription first = Model(0x0100A001, "Probed Mouse");
    first.PID = 0x1A2B;
    first.BcdDevice = 0x0200;
    first.pszCapabilities = "0x1F";
    first.pszMinterm = "M1";
    first.ppszKeys = keys;
    first.ulKeyCount = 3;
    ASSERT_TRUE(IniWriteModelToFolder(folder.Path().c_str(), &first));
    EXPECT_EQ(folder.Read(kIniWriterFileName), ";ZARN\r\n"
                                               "[0x0100A001]\r\n"
                                               "NAME=Probed Mouse\r\n"
                                               "PID=0x1A2B\r\n"
                                               "BCDDEVICE=0x200\r\n"
                                               "CAP=0x1F\r\n"
                                               "MINTERM=M1\r\n"
                                               "KEY=0x10,0x04\r\n"
                                               "KEY=0x11\r\n"
                                               "\r\n");

    tIniModelDescription second = Model(0x0200B002, "Probed Board");
    second.QID = 0x42;
    second.HxpCol = 0x7;
    second.pszDepth = "2";
    second.pszFeatureCachePath = "C:\\cache\\board.feat";
    ASSERT_TRUE(IniWriteModelToFolder(folder.Path().c_str(), &second));

    IniTestStore store;
    ASSERT_EQ(store.LoadFile(folder.PathOf(kIniWriterFileName)), 2u);
    const tModelInfo* pMouse = store.Find(0x0100A001);
    ASSERT_NE(pMouse, nullptr);
    EXPECT_EQ(Text(pMouse->sName), "Probed Mouse");
    EXPECT_EQ(pMouse->PID, 0x1A2B);
    EXPECT_EQ(pMouse->BcdDevice, 0x0200);
    EXPECT_EQ(Text(pMouse->sCapabilities), "0x1F");
    ASSERT_NE(pMouse->pKeyList, nullptr);
    EXPECT_EQ(pMouse->pKeyList->pNext->ulKeyId, 0x11u);
    const tModelInfo* pBoard = store.Find(0x0200B002);
    ASSERT_NE(pBoard, nullptr);
    EXPECT_EQ(pBoard->QID, 0x42);
    EXPECT_EQ(pBoard->HxpCol, 0x7u);
    EXPECT_EQ(Text(pBoard->sDepth), "2");
    EXPECT_EQ(Text(pBoard->sFeatureCachePath), "C:\\cache\\board.feat");
}

TEST(IniWriter, RefusesWhatItCannotWriteFaithfully)
{
    IniTempFolder folder;
    const std::string longName(300, 'n');
    const char* badKeys[] = {"0x10\r\n[0x01000099]"};
    tIniModelDescription withBadKey = Model(0x01000001, "ok");
    withBadKey.ppszKeys = badKeys;
    withBadKey.ulKeyCount = 1;
    const struct
    {
        const char* what;
        tIniModelDescription model;
    } cases[] = {
        {"model 0", Model(0, "zero")},
        {"a line break that would start a section", Model(0x01000001, "x\r\n[0x01000002]")},
        {"a comment mark", Model(0x01000001, "a;b")},
        {"a section mark", Model(0x01000001, "a[b")},
        {"a KEY text with a line break", withBadKey},
        {"a line longer than 260 characters", Model(0x01000001, longName.c_str())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(IniWriteModelToFolder(folder.Path().c_str(), &c.model));
        EXPECT_EQ(folder.Read(kIniWriterFileName), "");
    }
    EXPECT_FALSE(IniWriteModelToFolder(nullptr, &cases[1].model));
}

TEST(IniWriter, AnswersFalseWhenNothingCouldBeWritten)
{
    IniTempFolder folder;
    const tIniModelDescription model = Model(0x01000001, "m");
    EXPECT_FALSE(IniWriteModelToFolder(folder.PathOf("missing").c_str(), &model));

    // An encrypted file is not spoilt by plain text behind it.
    folder.Write(kIniWriterFileName, ";ZARN\r\n[0x01000002]\r\nNAME=kept\r\n");
    {
        IniTestStore encrypting;
        ASSERT_EQ(encrypting.LoadFile(folder.PathOf(kIniWriterFileName), FLAG_ENCRYPT_INI), 1u);
    }
    const std::string encrypted = folder.Read(kIniWriterFileName);
    ASSERT_NE(encrypted.substr(0, 5), ";ZARN");
    EXPECT_FALSE(IniWriteModelToFolder(folder.Path().c_str(), &model));
    EXPECT_EQ(folder.Read(kIniWriterFileName), encrypted);

    // So is a file that another program holds without sharing.
    IniTempFolder locked;
    HANDLE hHolder = CreateFileA(locked.PathOf(kIniWriterFileName).c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hHolder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(IniWriteModelToFolder(locked.Path().c_str(), &model));
    CloseHandle(hHolder);
    EXPECT_TRUE(IniWriteModelToFolder(locked.Path().c_str(), &model));
}

TEST(IniWriter, WritesIntoTheDevicesFolderItCreates)
{
    char szFolder[MAX_PATH] = {};
    ASSERT_TRUE(WndGetDevicesFolder(szFolder, sizeof(szFolder), FALSE, nullptr));
    IniTempFolder::RemoveTree(szFolder);
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
    const tIniModelDescription zero = Model(0, "zero");
    EXPECT_FALSE(WriteModelToIniFile(&zero, &attributes));

    const tIniModelDescription model = Model(0x01000077, "Found");
    ASSERT_TRUE(WriteModelToIniFile(&model, &attributes));
    const std::string path = std::string(szFolder) + "\\" + kIniWriterFileName;
    EXPECT_EQ(IniTempFolder::ReadFileBytes(path), ";ZARN\r\n[0x01000077]\r\nNAME=Found\r\n\r\n");
    IniTempFolder::RemoveTree(szFolder);
}

} // namespace
