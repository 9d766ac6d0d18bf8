// Bit writer and the file and memory streams.
#include "bitstream.h"
#include "filesystem.h"

#include "bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Bits are gathered into 32-bit words and written, along with plain byte blocks, to a file or to a
// memory buffer. The base code handles the accumulator, copying and closing, and relies on the
// derived Read, Write and ReleaseStorage for the storage itself. A stream is opened, adopted,
// attached or loaded first, and closing pads and writes the last partial word before the storage
// goes. Both derived destructors close the stream themselves, because their ReleaseStorage is out
// of reach once the base destructor runs. Files also keep the first error met, for StreamErrorText
// to put into words.
BitStream::~BitStream() = default;

uint32_t BitStream::SetMode(uint32_t newMode)
{
    mode = newMode;
    return 1;
}

void BitStream::Close()
{
    CloseChecked();
}

bool BitStream::CloseChecked()
{
    // The padding must go out while the storage is still there and before the mode becomes closed,
    // since FinishBits writes only in write or update mode.
    if (mode == kModeWrite || mode == kModeUpdate)
        FinishBits();
    const bool kept = ReleaseStorage();
    ClearBits();
    mode = kModeClosed;
    return kept;
}

std::string StreamErrorText(int error)
{
    // The two special codes are set by OpenForReading for things it refuses; other nonzero values
    // are errno values.
    switch (error) {
    case 0:
        return "unknown error";
    case kErrorIsFifo:
        return "a FIFO (named pipe), not a file";
    case kErrorIsSocket:
        return "a socket, not a file";
    default:
        return strerror(error);
    }
}

uint32_t BitStream::StoreWord()
{
    uint8_t bytes[4];
    StoreU32(bytes, bitAccumulator);
    if (Write(bytes, 4) == 0)
        return 0;
    ClearBits();
    return 1;
}

uint32_t BitStream::WriteBit(uint32_t bit)
{
    // New bits enter at the top and push older ones down, so after 32 of them the first bit
    // written is bit 0.
    bitAccumulator = (bitAccumulator >> 1) | (bit ? 0x80000000u : 0u);
    bitCount += 1;
    if (bitCount == 32)
        return StoreWord();
    return 1;
}

// Appends the low n bits of value, n from 0 to 32, as a field whose own bit order is kept. The
// field lands above the bits already held. One that does not fit is split: its high part fills the
// current word and its low part starts the next.
uint32_t BitStream::WriteBits(uint32_t value, uint32_t n)
{
    if (n == 0)
        return 1;
    const uint32_t free = 32 - bitCount;
    if (n < free) {
        bitAccumulator = (value << (32 - n)) | (bitAccumulator >> n);
        bitCount += n;
        return 1;
    }
    if (n == free) {
        // n may be 32 only when the word is empty, which callers never ask for.
        bitAccumulator = (n == 32 ? value : (value << (32 - n)) | (bitAccumulator >> n));
        return StoreWord();
    }
    // With 28 bits held, free is 4; writing the six bits 101101 gives r = 2. The upper four, 1011,
    // complete the word, and the lower two, 01, go to the top of the next one, leaving bitCount at
    // 2. Here free is below 32 and r is from 1 to 31, so no shift reaches the full word width.
    const uint32_t r = n - free;
    bitAccumulator = ((value >> r) << (32 - free)) | (bitAccumulator >> free);
    if (StoreWord() == 0)
        return 0;
    bitAccumulator = (value & ((1u << r) - 1)) << (32 - r);
    bitCount = r;
    return 1;
}

void BitStream::FinishBits()
{
    // Pads with zero bits up to the word: after 5 bits, 27 zeros are added. That count equals the
    // free space, so WriteBits stores the word at once.
    if (bitCount != 0 && (mode == kModeWrite || mode == kModeUpdate))
        WriteBits(0, 32 - bitCount);
    ClearBits();
}

// Returns the bytes copied, which may be fewer than count when the source ends or the destination
// is full. A block written only in part is not counted in the total. The pending bits of both
// streams are left out of it, so the destination should be on a word boundary.
uint32_t BitStream::CopyTo(BitStream& destination, uint32_t count)
{
    uint8_t block[4096];
    uint32_t total = 0;
    while (count != 0) {
        const uint32_t chunk = std::min<uint32_t>(count, sizeof block);
        const uint32_t got = Read(block, chunk);
        const uint32_t put = destination.Write(block, got);
        if (put != got)
            break;
        count -= got;
        total += got;
        // Either this was the last piece or the source ran short; in both cases another read is
        // not needed.
        if (got < sizeof block)
            break;
    }
    return total;
}

// ---- FileBitStream ----

namespace {

int64_t FileTell(FILE* f)
{
#ifdef _WIN32
    return _ftelli64(f);
#else
    return static_cast<int64_t>(ftello(f));
#endif
}

int FileSeek(FILE* f, int64_t position, int whence)
{
#ifdef _WIN32
    return _fseeki64(f, position, whence);
#else
    return fseeko(f, static_cast<off_t>(position), whence);
#endif
}

// Fits a 64-bit position into the 32-bit interface: a failed tell of -1 becomes 0, and 5 GB
// becomes 0xFFFFFFFF. Callers that need the real size of a large file use LongSize.
uint32_t Saturate(int64_t v)
{
    if (v < 0)
        return 0;
    return v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// fopen(path, "rb") of a FIFO waits until some process opens it for writing: one
// stray FIFO named x.wav in a walked folder would hang the whole run. The file is
// opened without waiting, and a FIFO or a socket is refused as what it is (refused
// is then its error); anything else is read as usual.
FILE* OpenForReading(const char* path, int& refused)
{
    refused = 0;
#ifdef _WIN32
    return fsys::FileOpen(path, "rb");
#else
    const int fd = fsys::OpenDescriptor(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        // A socket cannot be opened at all (ENXIO, "no such device"): say what it is.
        const int error = errno;
        if (error == ENXIO && stat(path, &st) == 0 && S_ISSOCK(st.st_mode))
            refused = kErrorIsSocket;
        errno = error;
        return nullptr;
    }
    // The check uses the opened descriptor and not the path, so it describes the very object that
    // would be read.
    if (fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        refused = S_ISFIFO(st.st_mode) ? kErrorIsFifo : kErrorIsSocket;
        close(fd);
        return nullptr;
    }
    // O_NONBLOCK was needed only for the open; it is removed so that later reads wait for data as
    // usual.
    const int flags = fcntl(fd, F_GETFL);
    FILE* f = nullptr;
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        f = fdopen(fd, "rb");
    // Without a FILE nothing else owns the descriptor, so it is closed here, and the errno of the
    // failed call survives the close.
    if (!f) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return f;
#endif
}

} // namespace

FileBitStream::~FileBitStream()
{
    Close();
}

void FileBitStream::NoteError()
{
    // The first error wins, since later ones are often only its consequences. EIO stands in when
    // the failing call set no errno, so that a failure is not recorded as 0; callers clear errno
    // beforehand to keep stale values out.
    if (error == 0)
        error = errno != 0 ? errno : EIO;
}

bool FileBitStream::ReleaseStorage()
{
    if (!file)
        return true;
    errno = 0;
    // ferror stays set after an earlier failed write, so the result covers the whole life of the
    // file and not just this flush.
    bool ok = fflush(file) == 0 && !ferror(file);
    if (!ok)
        NoteError();
    errno = 0;
    // Closed even when the flush failed; the handle must not be used again after fclose, whatever
    // it returns.
    if (fclose(file) != 0) {
        NoteError();
        ok = false;
    }
    file = nullptr;
    return ok;
}

uint32_t FileBitStream::Tell()
{
    return file ? Saturate(FileTell(file)) : 0;
}

uint32_t FileBitStream::Seek(uint32_t position)
{
    if (!file)
        return 0;
    // A seek writes out what is buffered first, so it fails like a write does (a full
    // disk): the cause is kept as a write's would be.
    errno = 0;
    if (FileSeek(file, static_cast<int64_t>(position), SEEK_SET) == 0)
        return 1;
    NoteError();
    return 0;
}

uint32_t FileBitStream::Read(void* buffer, uint32_t count)
{
    if (!file)
        return 0;
    errno = 0;
    const auto got = static_cast<uint32_t>(fread(buffer, 1, count, file));
    // A short count alone may be the end of the file; only ferror makes it an error.
    if (got < count && ferror(file))
        NoteError();
    return got;
}

uint32_t FileBitStream::Write(const void* buffer, uint32_t count)
{
    if (!file)
        return 0;
    errno = 0;
    const auto put = static_cast<uint32_t>(fwrite(buffer, 1, count, file));
    if (put < count) {
        // The cause is looked up for the first failure only, as NoteError would drop a later one.
        // It is given the part of the buffer that was not accepted.
        if (error == 0)
            errno = fsys::ShortWriteCause(file, static_cast<const uint8_t*>(buffer) + put, count - put, errno);
        NoteError();
    }
    return put;
}

uint32_t FileBitStream::Size()
{
    return Saturate(static_cast<int64_t>(LongSize()));
}

uint64_t FileBitStream::LongSize()
{
    if (!file)
        return 0;
    // The size is found by seeking to the end, so the position is noted first and put back
    // afterwards; reading or writing then goes on where it was.
    const int64_t here = FileTell(file);
    FileSeek(file, 0, SEEK_END);
    const int64_t end = FileTell(file);
    FileSeek(file, here, SEEK_SET);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

uint32_t FileBitStream::Open(const char* path, uint32_t newMode)
{
    if (file)
        Close();
    // Modes other than write and update open for reading. Both "w" forms empty an existing file.
    const char* how = "rb";
    if (newMode == kModeWrite)
        how = "wb";
    else if (newMode == kModeUpdate)
        how = "w+b"; // binary: a text-mode stream would rewrite line ends in the payload
    // Cleared after Close, so an error from closing the previous file is not taken for one of this
    // open.
    error = 0;
    errno = 0;
    int refused = 0;
    file = how[0] == 'r' ? OpenForReading(path, refused) : fsys::FileOpen(path, how);
    if (!file) {
        // A refusal code set here is kept by NoteError, which fills in errno only while error is
        // 0.
        error = refused;
        NoteError();
        return 0;
    }
    ClearBits();
    mode = newMode;
    return 1;
}

// Takes over an already open FILE: from here on this stream closes it. A null pointer gives 0 and
// leaves error at 0, but the file held before has been closed by then.
uint32_t FileBitStream::Adopt(FILE* opened, uint32_t newMode)
{
    if (file)
        Close();
    error = 0;
    if (!opened)
        return 0;
    file = opened;
    ClearBits();
    mode = newMode;
    return 1;
}

// ---- MemoryBitStream ----

MemoryBitStream::~MemoryBitStream()
{
    Close();
}

bool MemoryBitStream::ReleaseStorage()
{
    if (owned)
        delete[] buffer;
    buffer = nullptr;
    size = 0;
    position = 0;
    owned = 0;
    return true;
}

uint32_t MemoryBitStream::Tell()
{
    return buffer ? position : 0;
}

uint32_t MemoryBitStream::Seek(uint32_t p)
{
    // Keeps position at or below size, which Read and Write rely on: their size - position would
    // otherwise wrap to a huge count. Seeking exactly to the end is allowed.
    if (!buffer || p > size)
        return 0;
    position = p;
    return 1;
}

uint32_t MemoryBitStream::Read(void* dest, uint32_t n)
{
    if (!buffer)
        return 0;
    const uint32_t count = std::min(n, size - position);
    if (count)
        memcpy(dest, buffer + position, count);
    position += count;
    return count;
}

uint32_t MemoryBitStream::Write(const void* src, uint32_t n)
{
    if (!buffer)
        return 0;
    // The buffer does not grow here; a write past the end is cut short, and the count returned
    // tells how much fitted. Resize makes room.
    const uint32_t count = std::min(n, size - position);
    if (count)
        memcpy(buffer + position, src, count);
    position += count;
    return count;
}

uint32_t MemoryBitStream::Size()
{
    return size;
}

uint32_t MemoryBitStream::LoadFrom(BitStream& source, uint32_t n)
{
    ReleaseStorage();
    ClearBits();
    buffer = new (std::nothrow) uint8_t[n ? n : 1];
    if (!buffer)
        return 0;
    owned = 1;
    size = n;
    position = 0;
    if (source.Read(buffer, n) < n)
        return 0;
    mode = kModeRead;
    return 1;
}

uint32_t MemoryBitStream::Attach(uint8_t* newBuffer, uint32_t newSize, uint32_t newOwned, uint32_t newMode)
{
    // Frees the previous buffer if it was owned, so newBuffer must not be that same owned block.
    ReleaseStorage();
    ClearBits();
    owned = newOwned;
    size = newSize;
    buffer = newBuffer;
    position = 0;
    // Without a buffer from the caller one is allocated, and it is owned whatever newOwned says.
    if (!buffer) {
        buffer = new (std::nothrow) uint8_t[newSize ? newSize : 1];
        owned = 1;
        if (!buffer) {
            size = 0;
            owned = 0;
        }
    }
    mode = newMode;
    return 1;
}

// Reads one line ended by CR or CR LF and stores the end as a single LF; a lone LF is an ordinary
// character. dest needs max + 1 bytes, as the terminator comes after up to max characters. From
// "ab", CR, LF, "cd" with max 80, dest gets "ab" and LF while position moves by 4. With max 2 it
// gets "ab" alone, and the next call returns just the LF.
uint32_t MemoryBitStream::ReadLine(char* dest, uint32_t max)
{
    if (mode == kModeClosed)
        return 0;
    const uint32_t n = buffer ? std::min(max, size - position) : 0;
    if (n == 0) {
        dest[0] = '\0';
        return 0;
    }
    uint32_t copied = 0;
    uint32_t consumed = 0;
    while (copied < n) {
        const uint8_t c = buffer[position + copied];
        ++copied;
        consumed = copied;
        if (c == 13) {
            dest[copied - 1] = 10;
            // The LF is looked for in the whole buffer and not only within max, so a pair is not
            // split when the CR is the last character that fits.
            if (position + consumed < size && buffer[position + consumed] == 10)
                ++consumed;
            break;
        }
        dest[copied - 1] = static_cast<char>(c);
    }
    dest[copied] = '\0';
    position += consumed;
    return 1;
}

void MemoryBitStream::Resize(uint32_t newSize)
{
    // Only growth reallocates; shrinking just lowers size and keeps the block. A buffer that was
    // borrowed is copied and left to its owner, and the copy is owned from then on. The bytes
    // beyond the old size are not initialised.
    if (newSize > size) {
        uint8_t* grown = new (std::nothrow) uint8_t[newSize];
        if (!grown)
            return; // keep the old buffer and size rather than claim room we lack
        if (buffer && size)
            memcpy(grown, buffer, size);
        if (owned)
            delete[] buffer;
        buffer = grown;
        owned = 1;
    }
    size = newSize;
    // Restores position <= size after shrinking, so the next Read or Write sees no room instead of
    // a wrapped count.
    if (position > size)
        position = size;
}
