// Standard input and output and other outputs that are streams (a character device
// such as /dev/null, a FIFO): what reads them whole, and what writes into them as they
// are, with no temporary file and no rename.
#pragma once

#include "bitstream.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// How messages name "-".
extern const char kStandardInput[];  // "standard input"
extern const char kStandardOutput[]; // "standard output"

// An existing character device or FIFO (on Windows, NUL): a file there is written into
// as a stream, not replaced (a rename would put a plain file in place of /dev/null).
bool IsStreamTarget(const std::string& path);

// "-", or a device or FIFO (IsStreamTarget).
bool WritesAsStream(const std::string& path);

// Reads standard input to its end, as bytes. False with the reason on a read error or
// when it passes what one stream in memory can hold (4 GB).
bool ReadStandardInput(std::vector<uint8_t>& bytes, std::string& error);

// A stream output opened for writing: stdout for "-", else the device or FIFO itself.
// Data for a file (binary) is never written to a terminal: false with the reason then,
// as when the path cannot be opened. Every reason names the output (Name()).
class StreamOutput {
public:
    StreamOutput() = default;
    ~StreamOutput();
    StreamOutput(const StreamOutput&) = delete;
    StreamOutput& operator=(const StreamOutput&) = delete;

    bool Open(const std::string& path, bool binary, std::string& error);
    // False with the reason once a write failed (the first failure is kept).
    bool Write(const void* bytes, size_t count, std::string& error);
    // Flushes (stdout) or closes (a device, a FIFO); false with the reason when what was
    // written did not all arrive.
    bool Close(std::string& error);
    const std::string& Name() const { return name; }

private:
    FILE* file = nullptr;
    bool ownsFile = false;
    std::string name;
};

// A write stream in memory that grows as it is written, and can seek back: for an
// output whose header is written again at the end, before it goes to a pipe.
class GrowingBitStream : public BitStream {
public:
    GrowingBitStream() { SetMode(kModeWrite); }
    ~GrowingBitStream() override = default;

    uint32_t Tell() override { return position; }
    uint32_t Seek(uint32_t to) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    uint32_t Size() override { return static_cast<uint32_t>(bytes.size()); }

    const std::vector<uint8_t>& Bytes() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
    uint32_t position = 0;
};

} // namespace cli
