// Display requests through the shipped library: the text of a line and the
// buffer of a local message travel to the plug-in inside one flattened
// block, the plug-in's answer comes back into the caller's buffer, and
// memory that cannot be used is refused before anything is sent.
#include "SystemFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr QD_DEVICE_MODEL kScriptedDisplayModel = 0x04000B01;
constexpr uint32_t kLines = 4;
// Messages 1, 2 and 5 exist.
constexpr uint32_t kMessages = 0x13;

// A display served by one slot, created when the host starts: four lines
// of twenty characters.
uint32_t DeclareDisplay(sys::ScriptedSlot& slot)
{
    testplugin::tDeviceSpec desc{};
    desc.DeviceType = QD_DEVICETYPE_DISPLAY;
    desc.Model = kScriptedDisplayModel;
    desc.BusType = QD_USB;
    desc.AncestorInstance = 0x6401;
    desc.lParent = -1;
    snprintf(desc.szPersistentName, sizeof desc.szPersistentName, "%s", "DISPLAY-0001");
    const QD_FUNCTION functions[] = {QD_SET_DISPLAY_LINES,       QD_SET_LOCAL_MESSAGES,
                                     QD_GET_LOCAL_MESSAGES,      QD_SET_DISPLAY_CALC_FORMAT,
                                     QD_SET_DISPLAY_TEMP_FORMAT, QD_LAST_FUNCTION};
    memcpy(desc.Functions, functions, sizeof functions);
    desc.Events[0] = QD_EVENT_READ_COMPLETE;
    desc.Events[1] = QD_EVENT_LAST_EVENT;
    const uint32_t ulIndex = slot.Declare(desc, true);
    testplugin::tDeviceData& data = slot.Script().DeviceData[ulIndex];
    data.bSet = TRUE;
    data.ulVisibleTextColumns = 20;
    data.ulVisibleTextLines = kLines;
    data.ulBufferPerLine = 32;
    data.dwMessages = kMessages;
    slot.AddRule(QD_GET_LOCAL_MESSAGES, testplugin::RULE_FLAT);
    return ulIndex;
}

// The request block that the plug-in saw last.
struct SeenBlock
{
    uint32_t ulSize = 0;
    std::vector<uint8_t> Bytes;

    template <class Record>
    Record Header() const
    {
        Record record{};
        memcpy(&record, Bytes.data(), sizeof record);
        return record;
    }
    std::string Text(size_t offset, size_t cb) const
    {
        return offset + cb <= Bytes.size() ? std::string(Bytes.begin() + offset, Bytes.begin() + offset + cb)
                                           : std::string();
    }
};

SeenBlock LastBlock(sys::ScriptedSlot& slot)
{
    MemoryBarrier();
    const testplugin::tPluginScript& script = slot.Script();
    SeenBlock block;
    block.ulSize = script.ulLastBlockSize;
    block.Bytes.assign(script.abLastBlock, script.abLastBlock + testplugin::kMaxBlockBytes);
    return block;
}

uint64_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// A client that has found the display of a scripted slot.
class Display : public ScriptedClientTest
{
  protected:
    Display() : ScriptedClientTest("HidCc") {}

    void SetUp() override
    {
        ASSERT_TRUE(m_Slot.IsReady());
        DeclareDisplay(m_Slot);
        ASSERT_NO_FATAL_FAILURE(StartAndFind(kScriptedDisplayModel));
    }
};

TEST_F(Display, LinesTravelFlattenedAndBadOnesNeverLeave)
{
    // A text: the record and its five bytes in one block of 32 + 5 bytes,
    // the data pointer an offset, the back link the caller's record.
    sys::Answer answer = Run("lines 1 2 Hello");
    EXPECT_EQ(answer.Status(), QD_SUCCESS);
    EXPECT_EQ(answer.Number("kept"), 1u) << "the caller's record is given back unchanged";
    SeenBlock block = LastBlock(m_Slot);
    EXPECT_EQ(block.ulSize, 37u);
    QD_DISPLAY_LINES header = block.Header<QD_DISPLAY_LINES>();
    EXPECT_EQ(header.ulLine, 1u);
    EXPECT_EQ(header.ulMode, 2u);
    EXPECT_EQ(header.ulLength, 5u);
    EXPECT_EQ(Address(header.pData), 32u);
    EXPECT_NE(Address(header.pReserved), 0u) << "the block links back to the caller's record";
    EXPECT_EQ(block.Text(32, 5), "Hello");

    // An empty text on line 0 reaches the plug-in as a clear without data.
    EXPECT_EQ(Run("lines 0 3 -").Status(), QD_SUCCESS);
    block = LastBlock(m_Slot);
    header = block.Header<QD_DISPLAY_LINES>();
    EXPECT_EQ(block.ulSize, 32u);
    EXPECT_EQ(header.ulMode, static_cast<uint32_t>(QD_DISPLAY_LINE_CLEAR));
    EXPECT_EQ(header.ulLength, 0u);
    EXPECT_EQ(Address(header.pData), 0u);

    ExpectRefused({
        {"lines 0xFFFFFFFF 2 Hi", QD_INVALID_PARAMETER}, // all lines take only a clear
        {"lines 4 2 Hi", QD_INVALID_PARAMETER},          // the display has lines 0 to 3
        {"lines 0 5 Hi", QD_INVALID_PARAMETER},          // no such mode
        {"lines 0 2 Hello na", QD_INVALID_POINTER},      // the text cannot be read
        {"lines 0 2 Hello rec-ro", QD_INVALID_POINTER},  // the back link cannot be cleared
        {"calc 1 ,", QD_INVALID_PARAMETER},              // a digit is no separator
        {"calc . .", QD_INVALID_PARAMETER},              // two equal separators
        {"temp 2", QD_DEVICE_NOT_CAPABLE},               // the display offers formats 1 and 3
        {"temp 4", QD_INVALID_PARAMETER},
    });

    // Accepted: a clear of every line, and formats the display offers.
    for (const char* pszCommand : {"lines 0xFFFFFFFF 1 -", "calc . ,", "temp 3"})
        EXPECT_EQ(Run(pszCommand).Status(), QD_SUCCESS) << pszCommand;
}

TEST_F(Display, LocalMessagesComeBackIntoTheCallersBuffer)
{
    // The caller's 128 bytes travel in the block; the plug-in writes the
    // display's text there, and it reaches the caller's buffer.
    sys::Answer answer = Run("msg-get 2 128");
    EXPECT_EQ(answer.Status(), QD_SUCCESS);
    EXPECT_EQ(answer.Text("text"), "Message 2 of the scripted display");
    EXPECT_EQ(answer.Number("terminated"), 1u);
    EXPECT_EQ(answer.Number("kept"), 1u);
    SeenBlock block = LastBlock(m_Slot);
    EXPECT_EQ(block.ulSize, 32u + 128u);
    EXPECT_EQ(block.Header<QD_LOCAL_MESSAGE>().ulMessage, 2u);
    EXPECT_EQ(Address(block.Header<QD_LOCAL_MESSAGE>().pData), 32u);

    // Eight bytes hold three characters and the terminating NUL.
    answer = Run("msg-get 1 8");
    EXPECT_EQ(answer.Status(), QD_SUCCESS);
    EXPECT_EQ(answer.Text("text"), "Mes");
    EXPECT_EQ(answer.Number("terminated"), 1u);

    // A reply whose header lies about the buffer and its length changes
    // nothing: the text goes where the caller's own record says, bounded.
    answer = Run("msg-get 2 16 ok forge");
    EXPECT_EQ(answer.Status(), QD_SUCCESS);
    EXPECT_EQ(answer.Text("text"), "Message");
    EXPECT_EQ(answer.Number("kept"), 1u);

    EXPECT_EQ(Run("msg-set 5 Hello").Status(), QD_SUCCESS);
    block = LastBlock(m_Slot);
    EXPECT_EQ(block.ulSize, 37u);
    EXPECT_EQ(block.Text(32, 5), "Hello");

    ExpectRefused({
        {"msg-get 2 64 ro", QD_INVALID_POINTER}, // the answer could not be written
        {"msg-get 2 64 na", QD_INVALID_POINTER},
        {"msg-set 5 Hello na", QD_INVALID_POINTER},
        {"msg-get 33 64", QD_INVALID_PARAMETER},
        {"msg-get 3 64", QD_DEVICE_NOT_CAPABLE}, // the display has no message 3
    });
}

} // namespace
