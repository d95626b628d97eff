// Register access and HOT writes through the shipped library: the record and
// the caller's buffers reach the plug-in as one flattened block, a register
// read comes back into the caller's buffer, a blocking write returns how the
// plug-in ended it, and buffers or sizes that cannot be used are refused in
// the client.
#include "SystemFixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "SysClientProtocol.h"

namespace {

constexpr uint32_t kRegisterBlockData = 48;
constexpr uint32_t kHotBlockDescriptor = 48;
constexpr uint32_t kHotBlockData = 128;

struct SeenBlock
{
    uint32_t ulSize = 0;
    std::vector<uint8_t> Bytes;

    template <class Record>
    Record At(size_t offset) const
    {
        Record record{};
        memcpy(&record, Bytes.data() + offset, sizeof record);
        return record;
    }
    // The client's pattern bytes at offset, cb of them.
    bool HoldsPattern(size_t offset, size_t cb) const
    {
        for (size_t i = 0; i < cb; ++i)
            if (offset + i >= Bytes.size() || Bytes[offset + i] != sysclient::WritePatternByte(i))
                return false;
        return true;
    }
};

SeenBlock LastBlock(sys::ScriptedSlot& slot)
{
    MemoryBarrier();
    const testplugin::tPluginScript& script = slot.Script();
    return SeenBlock{
        script.ulLastBlockSize,
        std::vector<uint8_t>(script.abLastBlock, script.abLastBlock + testplugin::kMaxBlockBytes)};
}

uint64_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

struct Case
{
    std::string Command;
    QD_STATUS Status;
};

// A client on a scripted mouse that serves register access and HOT writes.
class RegisterTest : public ScriptedClientTest
{
  protected:
    RegisterTest() : ScriptedClientTest("HidMouse") {}

    void SetUp() override
    {
        ASSERT_TRUE(m_Slot.IsReady());
        m_Slot.Declare(
            sys::ScriptedMouse(0x6501, "REGISTER-0001", {QD_GET_REGISTER, QD_SET_REGISTER, QD_HOT_WRITE}),
            true);
        m_Slot.AddRule(QD_GET_REGISTER, testplugin::RULE_FLAT);
        m_Slot.AddRule(QD_HOT_WRITE, testplugin::RULE_FLAT);
        m_Slot.AddRule(QD_SET_REGISTER, testplugin::RULE_ANSWER, QD_INVALID_SIZE);
        ASSERT_NO_FATAL_FAILURE(StartAndFind(sys::kScriptedMouseModel));
    }

    void ExpectRefused(const std::vector<Refusal>& refusals)
    {
        ScriptedClientTest::ExpectRefused(refusals, true);
    }
};

TEST_F(RegisterTest, ReadsComeBackIntoTheFirstBufferOnly)
{
    sys::Answer answer = Run("reg-get 16 0");
    EXPECT_EQ(answer.Status(), QD_SUCCESS);
    EXPECT_EQ(answer.Number("answer"), 1u) << "the plug-in's answer reached the caller's buffer";
    EXPECT_EQ(answer.Number("kept"), 1u) << "the caller's record is given back unchanged";
    SeenBlock block = LastBlock(m_Slot);
    EXPECT_EQ(block.ulSize, kRegisterBlockData + 16);
    QD_REGISTER_PARAM header = block.At<QD_REGISTER_PARAM>(0);
    EXPECT_EQ(header.aulAddress[0], 0x5A17u) << "the addressing travels as it is";
    EXPECT_EQ(header.ulDataSize, 16u);
    EXPECT_EQ(Address(header.pBuffer), kRegisterBlockData);
    EXPECT_EQ(Address(header.pBuffer2), 0u);
    EXPECT_NE(Address(header.pCRP), 0u) << "the block links back to the caller's record";
    EXPECT_TRUE(block.HoldsPattern(kRegisterBlockData, 16));

    // With a second buffer both travel; only the first comes back.
    answer = Run("reg-get 16 1");
    EXPECT_EQ(answer.Status(), QD_SUCCESS);
    EXPECT_EQ(answer.Number("answer"), 1u);
    EXPECT_EQ(answer.Number("second"), 1u) << "the second buffer is input only";
    block = LastBlock(m_Slot);
    EXPECT_EQ(block.ulSize, kRegisterBlockData + 32);
    header = block.At<QD_REGISTER_PARAM>(0);
    EXPECT_EQ(Address(header.pBuffer2), kRegisterBlockData + 16);
    EXPECT_TRUE(block.HoldsPattern(kRegisterBlockData, 16));
    EXPECT_TRUE(block.HoldsPattern(kRegisterBlockData + 16, 16));

    // A reply whose header lies about the buffer and its size changes
    // nothing: the answer goes where the caller's own record says.
    answer = Run("reg-get 16 1 ok forge");
    EXPECT_EQ(answer.Status(), QD_SUCCESS);
    EXPECT_EQ(answer.Number("answer"), 1u);
    EXPECT_EQ(answer.Number("second"), 1u);
    EXPECT_EQ(answer.Number("kept"), 1u);

    // A failure of the plug-in still gives the caller its record back.
    answer = Run("reg-set 16 1");
    EXPECT_EQ(answer.Status(), QD_INVALID_SIZE);
    EXPECT_EQ(answer.Number("kept"), 1u);
    EXPECT_EQ(LastBlock(m_Slot).ulSize, kRegisterBlockData + 32);

    // 2 x 0x80000000 and 48 + 2 x 0x7FFFFFF0 bytes overflow 32 bits; an
    // answer that could not be written, or data that cannot be read, never
    // leaves the client.
    ExpectRefused({
        {"reg-huge 0x80000000", QD_INVALID_SIZE},
        {"reg-huge 0x7FFFFFF0", QD_INVALID_SIZE},
        {"reg-get 16 0 ro", QD_INVALID_POINTER},
        {"reg-get 16 1 na", QD_INVALID_POINTER},
        {"reg-set 16 0 rec-ro", QD_INVALID_POINTER}, // pCRP could not be cleared
    });
    EXPECT_EQ(Run("reg-get 8 0").Number("answer"), 1u) << "the client lives on";
}

TEST_F(RegisterTest, HotWritesReturnHowThePluginEndedThem)
{
    // Without BLOCK_UNTIL_COMPLETE: the data behind an empty descriptor.
    sys::Answer answer = Run("hot 24 0 0 0");
    EXPECT_EQ(answer.Status(), QD_SUCCESS);
    EXPECT_EQ(answer.Number("kept"), 1u);
    SeenBlock block = LastBlock(m_Slot);
    EXPECT_EQ(block.ulSize, kHotBlockData + 24);
    const QD_HOT_WRITE_PARAM header = block.At<QD_HOT_WRITE_PARAM>(0);
    EXPECT_EQ(Address(header.pBuffer), kHotBlockData);
    EXPECT_NE(Address(header.pCRP), 0u);
    EXPECT_EQ(header.ullDataSize, 24u);
    tIHD descriptor = block.At<tIHD>(kHotBlockDescriptor);
    for (uint32_t i = 0; i < HotHandleCount; ++i) {
        EXPECT_EQ(descriptor.hBlockUntilComplete[i], 0u);
        EXPECT_EQ(descriptor.hDupBlockUntilComplete[i], 0u);
    }
    EXPECT_TRUE(block.HoldsPattern(kHotBlockData, 24));

    // Blocking: the plug-in signals the event named in the record (4: none).
    const Case endings[] = {
        {"hot 24 1 20000 1", QD_SUCCESS},        {"hot 24 1 20000 0", QD_UNSUCCESSFULL},
        {"hot 24 1 20000 2", QD_DEVICE_REMOVAL}, {"hot 24 1 20000 3", QD_SEQUENCE_ERROR},
        {"hot 24 1 200 4", QD_TIMEOUT},
    };
    uint64_t ullSerial = 0;
    for (const Case& ending : endings) {
        answer = Run(ending.Command);
        EXPECT_EQ(answer.Status(), ending.Status) << ending.Command;
        EXPECT_EQ(answer.Number("kept"), 1u) << ending.Command;
        descriptor = LastBlock(m_Slot).At<tIHD>(kHotBlockDescriptor);
        EXPECT_EQ(descriptor.ullSerialNumber, ullSerial++) << "one serial number per blocking write";
        for (uint32_t i = 0; i < HotHandleCount; ++i) {
            EXPECT_NE(descriptor.hBlockUntilComplete[i], 0u) << ending.Command;
            EXPECT_NE(descriptor.hDupBlockUntilComplete[i], 0u) << ending.Command;
        }
    }

    // 2^32 bytes, and 0xFFFFFFC0 bytes with the 128 in front, overflow 32 bits.
    ExpectRefused({
        {"hot-huge 0x100000000", QD_INVALID_SIZE},
        {"hot-huge 0xFFFFFFC0", QD_INVALID_SIZE},
        {"hot 24 1 20000 1 na", QD_INVALID_POINTER},
        {"hot 24 1 20000 1 rec-ro", QD_INVALID_POINTER},
    });
    EXPECT_EQ(Run("hot 8 1 20000 1").Status(), QD_SUCCESS) << "the client lives on";
}

} // namespace
