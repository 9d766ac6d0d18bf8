// Reading a QSX payload back into samples.
#include "payloadreader.h"

#include "bitstream.h"
#include "bytes.h"
#include "encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Reads the payload's 32-bit little-endian words and the fields packed in them.
class FieldReader {
public:
    FieldReader(BitStream& from, uint32_t payloadSize) : source(from), left(payloadSize) {}

    // A field that straddles two words has its high part in the first.
    bool Read(uint32_t n, uint32_t& value)
    {
        if (n == 0) {
            value = 0;
            return true;
        }
        // True on the first call as well, since used starts at 32 to mark that no word is held
        // yet.
        if (used == 32 && !Load())
            return false;
        const uint32_t avail = 32 - used;
        if (n <= avail) {
            value = (word >> used) & Mask(n);
            used += n;
            return true;
        }
        // The bits still unread in this word must be saved first, because Load replaces word and
        // resets used.
        const uint32_t high = word >> used;
        const uint32_t r = n - avail;
        if (!Load())
            return false;
        value = (high << r) | (word & Mask(r));
        used = r;
        return true;
    }

private:
    static uint32_t Mask(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

    bool Load()
    {
        if (have - pos < 4) {
            // Between 0 and 3 bytes can be left over from a short read. They move to the front so
            // that the word they begin is completed by the next bytes.
            const uint32_t rest = have - pos;
            memmove(block, block + pos, rest);
            have = rest;
            pos = 0;
            const uint32_t want = std::min<uint32_t>(sizeof block - have, left);
            const uint32_t got = want ? source.Read(block + have, want) : 0;
            left -= got;
            have += got;
            // One to three bytes at the payload's end make no word: a 10-byte payload yields two
            // words and then ends.
            if (have - pos < 4)
                return false;
        }
        word = LoadU32(block + pos);
        pos += 4;
        used = 0;
        return true;
    }

    BitStream& source;
    uint32_t left;
    uint8_t block[1 << 16];
    uint32_t have = 0;
    uint32_t pos = 0;
    uint32_t word = 0;
    uint32_t used = 32;
};

// A read error says nothing about a particular value, so its reason carries no position; the other
// failures name the value, counted from 1.
DecodeResult DecodeFailure(DecodeResult r, DecodeStatus status, const std::string& what)
{
    if (status == DecodeStatus::kReadError) {
        r.status = status;
        r.reason = what;
        return r;
    }
    r.status = status;
    r.reason = what + " at value " + std::to_string(r.samplesDecoded + 1);
    return r;
}

} // namespace

const char* DecodeStatusName(DecodeStatus status)
{
    switch (status) {
    case DecodeStatus::kOk:
        return "ok";
    case DecodeStatus::kTruncated:
        return "truncated";
    case DecodeStatus::kBadCode:
        return "bad_code";
    case DecodeStatus::kLevelOutOfRange:
        return "level_out_of_range";
    case DecodeStatus::kSampleOutOfRange:
        return "sample_out_of_range";
    case DecodeStatus::kReadError:
        return "read_error";
    }
    // Reached only by a number that matches none of the enumerators.
    return "unknown";
}

DecodeResult DecodePayload(BitStream& source, uint32_t payloadSize, uint32_t valueCount, const SampleSink& sink)
{
    DecodeResult result;
    auto fields = std::make_unique<FieldReader>(source, payloadSize);
    const auto& levelValue = deltaQuantizer.levelValue;
    uint32_t k = 0;
    int32_t level = kStartLevel;
    int32_t sample = 0;
    int16_t out[4096];
    size_t filled = 0;
    // The payload ending early is damage, unless a read failed.
    auto endedEarly = [&]() {
        // FieldReader returns the same false for a short payload and for a failed read; only the
        // source's error code tells them apart.
        if (source.Error() != 0)
            return DecodeFailure(result, DecodeStatus::kReadError, "read error: " + StreamErrorText(source.Error()));
        return DecodeFailure(result, DecodeStatus::kTruncated, "payload ends early");
    };
    // On the failure paths its answer is ignored: the samples decoded before the damage are
    // delivered, and the failure is returned either way.
    auto flush = [&]() {
        const bool more = filled == 0 || sink(out, filled);
        filled = 0;
        return more;
    };
    for (uint32_t i = 0; i < valueCount; ++i) {
        uint32_t sign = 0;
        uint32_t magnitude = 0;
        if (!fields->Read(1, sign) || !fields->Read(k, magnitude)) {
            flush();
            return endedEarly();
        }
        // This is the escape that changes the width. With k at 0, the bits for sign 1, width 3,
        // sign 0 and magnitude 5 set k to 3 and give a step of +5, all within one pass of the
        // loop, so an escape does not count as a value.
        if (sign == 1 && magnitude == 0) {
            if (!fields->Read(4, k) || !fields->Read(1, sign) || !fields->Read(k, magnitude)) {
                flush();
                return endedEarly();
            }
            if (sign == 1 && magnitude == 0) {
                flush();
                return DecodeFailure(result, DecodeStatus::kBadCode, "two width changes in a row");
            }
        }
        const int32_t d = sign ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
        // The step changes the level, not the sample; the level then picks the table entry that is
        // added to the sample, so both carry over from value to value.
        level += d;
        if (level < 0 || level > deltaQuantizer.levelCount) {
            flush();
            return DecodeFailure(result, DecodeStatus::kLevelOutOfRange, "level leaves 0 to 4095");
        }
        sample += levelValue[static_cast<size_t>(level)];
        if (sample < -32768 || sample > 32767) {
            flush();
            return DecodeFailure(result, DecodeStatus::kSampleOutOfRange, "sample leaves the 16-bit range");
        }
        out[filled++] = static_cast<int16_t>(sample);
        ++result.samplesDecoded;
        // A full block must go out before the next sample is stored, as out has room for 4096. If
        // the sink refuses, the result is still kOk.
        if (filled == sizeof out / sizeof out[0] && !flush())
            return result;
    }
    // Hands over the last, partly filled block; with 5000 values that is 904 samples after one
    // block of 4096.
    flush();
    return result;
}
