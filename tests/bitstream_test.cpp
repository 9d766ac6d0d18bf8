// The bit writer's layout and the two streams' edge cases.
#include "bitstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Takes the bytes from the start up to the current position. Bits still pending in a partial word
// are not among them, so a test must fill the word or call FinishBits first.
std::vector<uint8_t> Content(MemoryBitStream& s)
{
    return std::vector<uint8_t>(s.Data(), s.Data() + s.Tell());
}

TEST(BitWriter, FirstFieldStartsAtBitZero)
{
    MemoryBitStream s;
    s.Attach(nullptr, 16, 1, kModeUpdate);
    EXPECT_EQ(s.WriteBits(0b101, 3), 1u);
    // 3 + 29 = 32 bits complete the word, so it is stored without FinishBits. The first field sits
    // in the lowest bits, which makes the first byte 0x05.
    EXPECT_EQ(s.WriteBits(0, 29), 1u);
    EXPECT_EQ(Content(s), (std::vector<uint8_t>{0x05, 0x00, 0x00, 0x00}));
}

TEST(BitWriter, FieldStraddlingWordsPutsHighPartFirst)
{
    MemoryBitStream s;
    s.Attach(nullptr, 16, 1, kModeUpdate);
    s.WriteBits(0, 30);
    s.WriteBits(0b1011, 4);
    // The second word holds only two bits here; FinishBits stores it as a whole word, hence 8
    // bytes rather than 5.
    s.FinishBits();
    const std::vector<uint8_t> bytes = Content(s);
    ASSERT_EQ(bytes.size(), 8u);
    uint32_t first, second;
    memcpy(&first, bytes.data(), 4);
    memcpy(&second, bytes.data() + 4, 4);
    EXPECT_EQ(first, 0x80000000u); // bit 31 = 1, bit 30 = 0: the high part 0b10
    EXPECT_EQ(second, 0b11u);      // the low part begins the next word
}

TEST(BitWriter, SingleBitsFillWordsInOrder)
{
    MemoryBitStream s;
    s.Attach(nullptr, 8, 1, kModeWrite);
    // Bit 0 lands in the first byte as 0x01 and bit 31 in the last as 0x80.
    for (int i = 0; i < 32; ++i)
        s.WriteBit(i == 0 || i == 31 ? 1 : 0);
    EXPECT_EQ(Content(s), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x80}));
}

TEST(BitWriter, FinishBitsInReadModeStoresNothing)
{
    MemoryBitStream s;
    s.Attach(nullptr, 8, 1, kModeRead);
    s.WriteBits(0x7, 3);
    s.FinishBits();
    EXPECT_EQ(s.Tell(), 0u);
    // The pending bits are gone: a full word now holds only what follows.
    s.SetMode(kModeWrite);
    // Were the three set bits still pending, the word would fill after 29 of these zeros and start
    // with 0x07.
    s.WriteBits(0, 32 - 1);
    s.WriteBit(0);
    EXPECT_EQ(Content(s), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(BitWriter, FullBufferReportsFailureAndDropsWords)
{
    MemoryBitStream s;
    s.Attach(nullptr, 4, 1, kModeWrite);
    EXPECT_EQ(s.WriteBits(1, 16), 1u);
    EXPECT_EQ(s.WriteBits(1, 16), 1u); // the first word fits
    // Half a word only becomes pending, so this succeeds although the buffer is full. Failure
    // shows at the write that completes the word.
    EXPECT_EQ(s.WriteBits(1, 16), 1u);
    EXPECT_EQ(s.WriteBits(1, 16), 0u); // the second does not
    EXPECT_EQ(s.Tell(), 4u);
}

TEST(MemoryBitStream, SeekUpToSizeOnly)
{
    MemoryBitStream s;
    s.Attach(nullptr, 10, 1, kModeUpdate);
    EXPECT_EQ(s.Seek(4), 1u);
    EXPECT_EQ(s.Seek(10), 1u);
    EXPECT_EQ(s.Tell(), 10u);
    // The end itself is a valid position; one past it is refused and leaves the position where it
    // was.
    EXPECT_EQ(s.Seek(11), 0u);
    EXPECT_EQ(s.Tell(), 10u);
}

TEST(MemoryBitStream, ReadsAndWritesClampAtCapacity)
{
    MemoryBitStream s;
    s.Attach(nullptr, 5, 1, kModeUpdate);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(s.Write(data, 8), 5u);
    EXPECT_EQ(s.Write(data, 1), 0u);
    s.Seek(3);
    uint8_t back[8] = {0};
    // From position 3 of 5 only two bytes remain, so a short count comes back instead of a
    // failure.
    EXPECT_EQ(s.Read(back, 8), 2u);
    EXPECT_EQ(back[0], 4);
    EXPECT_EQ(back[1], 5);
}

TEST(MemoryBitStream, NoBufferMeansEveryOperationFails)
{
    MemoryBitStream s;
    uint8_t b[4] = {0};
    EXPECT_EQ(s.Tell(), 0u);
    // Offset 0 fails too, although it equals the reported size.
    EXPECT_EQ(s.Seek(0), 0u);
    EXPECT_EQ(s.Read(b, 4), 0u);
    EXPECT_EQ(s.Write(b, 4), 0u);
    EXPECT_EQ(s.Size(), 0u);
}

TEST(MemoryBitStream, ResizeGrowsKeepingContentAndShrinks)
{
    uint8_t outside[4] = {9, 8, 7, 6};
    MemoryBitStream s;
    s.Attach(outside, 4, 0, kModeUpdate);
    s.Resize(8);
    ASSERT_EQ(s.Size(), 8u);
    EXPECT_EQ(s.Data()[0], 9);
    EXPECT_EQ(s.Data()[3], 6);
    // The caller's array cannot grow, so the content must have moved to another buffer.
    EXPECT_NE(s.Data(), outside);
    s.Seek(8);
    // The position stands at 8, past the new end, and has to be brought back within the two bytes
    // left.
    s.Resize(2);
    EXPECT_EQ(s.Size(), 2u);
    EXPECT_LE(s.Tell(), 2u);
}

TEST(MemoryBitStream, ReadLineTurnsCarriageReturnsIntoLineFeeds)
{
    const char text[] = "one\r\ntwo\rthree";
    MemoryBitStream s;
    // The size leaves out the terminating null, so the last line ends at the end of the data.
    s.Attach(reinterpret_cast<uint8_t*>(const_cast<char*>(text)), sizeof text - 1, 0, kModeRead);
    char line[32];
    ASSERT_EQ(s.ReadLine(line, 31), 1u);
    EXPECT_STREQ(line, "one\n");
    ASSERT_EQ(s.ReadLine(line, 31), 1u);
    EXPECT_STREQ(line, "two\n");
    // The limit counts characters without the terminator: "thr" fills it, and the next call goes
    // on with "ee".
    ASSERT_EQ(s.ReadLine(line, 3), 1u);
    EXPECT_STREQ(line, "thr");
    ASSERT_EQ(s.ReadLine(line, 31), 1u);
    EXPECT_STREQ(line, "ee");
    EXPECT_EQ(s.ReadLine(line, 31), 0u);
    EXPECT_STREQ(line, "");
    s.SetMode(kModeClosed);
    EXPECT_EQ(s.ReadLine(line, 31), 0u);
}

TEST(MemoryBitStream, ReadLineLooksAheadOnlyWithinSize)
{
    const char text[] = "ab\r\n";
    MemoryBitStream s;
    // Size 3 ends right after the carriage return. The line feed behind it is in the array but
    // outside the stream, so the position must stop at 3.
    s.Attach(reinterpret_cast<uint8_t*>(const_cast<char*>(text)), 3, 0, kModeRead);
    char line[8];
    ASSERT_EQ(s.ReadLine(line, 7), 1u);
    EXPECT_STREQ(line, "ab\n");
    EXPECT_EQ(s.Tell(), 3u);
}

TEST(CopyTo, CountZeroCopiesNothing)
{
    MemoryBitStream a, b;
    a.Attach(nullptr, 16, 1, kModeRead);
    b.Attach(nullptr, 16, 1, kModeWrite);
    // Zero means no bytes, not everything up to the end, although 16 could be read.
    EXPECT_EQ(a.CopyTo(b, 0), 0u);
    EXPECT_EQ(b.Tell(), 0u);
}

TEST(CopyTo, SourceRunningDryReturnsBytesSoFar)
{
    MemoryBitStream a, b;
    a.Attach(nullptr, 5000, 1, kModeUpdate);
    const std::vector<uint8_t> fill(5000, 0xAB);
    a.Write(fill.data(), 5000);
    // Writing left the position at the end, where the copy would find nothing to read.
    a.Seek(0);
    b.Attach(nullptr, 10000, 1, kModeWrite);
    EXPECT_EQ(a.CopyTo(b, 9000), 5000u);
    EXPECT_EQ(b.Tell(), 5000u);
    EXPECT_EQ(b.Data()[4999], 0xAB);
}

TEST(CopyTo, FullDestinationStops)
{
    MemoryBitStream a, b;
    a.Attach(nullptr, 9000, 1, kModeRead);
    b.Attach(nullptr, 100, 1, kModeWrite);
    // The result is 0, not the 100 bytes the destination has room for.
    EXPECT_EQ(a.CopyTo(b, 9000), 0u);
}

TEST(FileBitStream, ClosedStreamFailsQuietly)
{
    FileBitStream f;
    uint8_t b[4] = {0};
    EXPECT_EQ(f.Tell(), 0u);
    EXPECT_EQ(f.Seek(0), 0u);
    EXPECT_EQ(f.Read(b, 4), 0u);
    EXPECT_EQ(f.Write(b, 4), 0u);
    EXPECT_EQ(f.Size(), 0u);
    // A missing folder makes Open return 0.
    EXPECT_EQ(f.Open("/nonexistent-folder-qsx/x", kModeRead), 0u);
}

} // namespace
