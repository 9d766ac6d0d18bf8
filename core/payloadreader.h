// Reading a QSX payload back into samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class BitStream;

enum class DecodeStatus {
    kOk,
    kTruncated,        // the payload ended before the last value
    kBadCode,          // an escape where a value must be
    kLevelOutOfRange,  // a level leaving 0 to 4095
    kSampleOutOfRange, // a sample leaving the 16-bit range
    kReadError,        // the source reported a read error: the file may be sound
};

// A stable name for each status ("truncated", "bad_code"), for scripts.
const char* DecodeStatusName(DecodeStatus status);

struct DecodeResult {
    DecodeStatus status = DecodeStatus::kOk;
    uint32_t samplesDecoded = 0;
    std::string reason;
    bool ok() const { return status == DecodeStatus::kOk; }
};

// Reads valueCount values from a payload of payloadSize bytes that starts at the
// source's position, handing the samples to sink in blocks. A sink returning false
// stops the decoding (reported as success with the samples so far). A read error of
// the source is kReadError, its reason the system's words ("read error: Input/output
// error"), not damage.
using SampleSink = std::function<bool(const int16_t* samples, size_t count)>;
DecodeResult DecodePayload(BitStream& source, uint32_t payloadSize, uint32_t valueCount, const SampleSink& sink);
