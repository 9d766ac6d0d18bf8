// Byte streams over files and memory, each with its own 32-bit bit writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum StreamMode : uint32_t {
    kModeClosed = 0,
    kModeRead = 1,
    kModeWrite = 2,
    kModeUpdate = 3,
};

// A byte stream with a bit writer on top. Completed 32-bit words go out through the
// stream's own virtual Write in little-endian order; within a word, earlier fields
// take the less significant bits. A field that straddles two words has its high
// part in the first word and its low part at the bottom of the next.
class BitStream {
public:
    BitStream() = default;
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;
    virtual ~BitStream();

    virtual uint32_t SetMode(uint32_t newMode);
    // Stores pending bits when writing (FinishBits), releases the stream's storage,
    // clears the bit state and resets the mode.
    virtual void Close();
    // Close, reporting whether everything written reached the storage.
    bool CloseChecked();
    virtual uint32_t Tell() = 0;
    // Absolute position from the start; 1 on success, 0 on failure.
    virtual uint32_t Seek(uint32_t position) = 0;
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
    virtual uint32_t Size() = 0;
    // The size in full, for streams that can pass 4 GB.
    virtual uint64_t LongSize() { return Size(); }
    // The system error (an errno value) the stream met when it was opened, read or
    // written, taken at the point of failure; 0 when none.
    virtual int Error() const { return 0; }

    // 1 on success, 0 when a completed word could not be stored.
    uint32_t WriteBit(uint32_t bit);
    // Writes the n low bits of value; callers keep value < 2^n and n in 0..31.
    uint32_t WriteBits(uint32_t value, uint32_t n);
    // In mode 2 or 3, completes a partial word with zero bits and stores it; in every
    // mode, forgets any pending bits.
    void FinishBits();
    // Copies up to count bytes from this stream's position into destination, in
    // 4096-byte blocks; returns the bytes copied. Stops at a short read or write.
    uint32_t CopyTo(BitStream& destination, uint32_t count);

    uint32_t Mode() const { return mode; }

protected:
    void ClearBits() { bitAccumulator = 0; bitCount = 0; }
    uint32_t StoreWord();
    // Frees what the stream holds (file, buffer); false when buffered data was lost.
    virtual bool ReleaseStorage() { return true; }

    uint32_t bitAccumulator = 0;
    uint32_t bitCount = 0;
    uint32_t mode = kModeClosed;
};

// A stream over a buffered stdio file. Positions are 64-bit inside, so files past
// 2 GB work on 32-bit Windows too; Tell and Size report at most 0xFFFFFFFF.
class FileBitStream : public BitStream {
public:
    FileBitStream() = default;
    ~FileBitStream() override;

    uint32_t Tell() override;
    uint32_t Seek(uint32_t position) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    uint32_t Size() override;
    uint64_t LongSize() override;
    int Error() const override { return error; }
    // Mode 1 "rb", 2 "wb", 3 "w+b", anything else "rb". Closes an open file first.
    // On failure Error() says why.
    virtual uint32_t Open(const char* path, uint32_t newMode);
    // Takes a file already open in a mode that allows newMode (a temporary the
    // file-system layer made); the stream closes it. 0 for a null file.
    uint32_t Adopt(FILE* opened, uint32_t newMode);

    bool IsOpen() const { return file != nullptr; }
    // True once a read or write on the file met an error (not a plain end of file).
    bool Failed() const { return error != 0; }

private:
    bool ReleaseStorage() override;
    void NoteError();

    FILE* file = nullptr;
    int error = 0;
};

// A stream over a heap buffer of fixed capacity: reads and writes are clamped at
// size, and writing never grows the buffer.
class MemoryBitStream : public BitStream {
public:
    MemoryBitStream() = default;
    ~MemoryBitStream() override;

    uint32_t Tell() override;
    uint32_t Seek(uint32_t position) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    uint32_t Size() override;
    // Reads n bytes of source into a new owned buffer; 0 when fewer arrived.
    virtual uint32_t LoadFrom(BitStream& source, uint32_t n);
    // Takes buffer (owned or not) of the given size; a null buffer allocates one of
    // that size, uncleared. When that allocation fails the stream has no buffer.
    virtual uint32_t Attach(uint8_t* newBuffer, uint32_t newSize, uint32_t newOwned, uint32_t newMode);
    // Copies one line into dest, which must hold max + 1 bytes; a carriage return
    // (and a line feed right after it) becomes one line feed.
    virtual uint32_t ReadLine(char* dest, uint32_t max);

    // Sets the logical end; growing reallocates an owned buffer and keeps the content.
    void Resize(uint32_t newSize);

    const uint8_t* Data() const { return buffer; }

private:
    bool ReleaseStorage() override;

    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
    uint32_t owned = 0;
};

// A file stream's errors that are no system error, below every errno value: a name
// that is no file to read samples from.
constexpr int kErrorIsFifo = -1;   // a FIFO (named pipe)
constexpr int kErrorIsSocket = -2; // a socket

// The text of a stream's error code (an errno value, or one of the above).
std::string StreamErrorText(int error);
