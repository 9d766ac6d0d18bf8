// Reading QSX files back and checking them against their sources.
#include "verify.h"

#include "convert.h"
#include "encoder.h"
#include "payloadreader.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

bool SoundSource::Open(const std::string& path, std::string& error)
{
    // The old converter holds a reference to file, so it goes before file is reopened; a failed
    // Open then leaves no converter.
    converter.reset();
    if (!file.Open(path.c_str(), kModeRead)) {
        error = "cannot open: " + StreamErrorText(file.Error());
        return false;
    }
    const ConvertResult accepted = ReadSource(file, info);
    if (!accepted) {
        error = accepted.reason;
        return false;
    }
    encoding = accepted.encoding;
    // The division drops a trailing partial sample: 100 bytes of 24-bit PCM give 33 samples. The
    // converter reads on from where ReadSource left the file.
    samples = info.dataBytes / SampleBytes(encoding);
    converter = std::make_unique<SampleConverter>(file, encoding, samples);
    return true;
}

// On success the stream stands just past the header, where CompareWithSource starts decoding the
// payload.
bool ReadPackedHeader(BitStream& stream, PackedSoundHeader& header, std::string& error)
{
    uint8_t bytes[kPackedHeaderSize];
    if (stream.Read(bytes, sizeof bytes) != sizeof bytes) {
        // A short read with no stream error means the file simply ended.
        error = stream.Error() != 0 ? "read error: " + StreamErrorText(stream.Error())
                                    : "not a QSX file (shorter than its header)";
        return false;
    }
    header = PackedSoundHeader::FromBytes(bytes);
    if (!header.IsPacked()) {
        error = "not a QSX file";
        return false;
    }
    if (header.payloadSize == 0) {
        error = "a QSX header with no payload: it holds no sound";
        return false;
    }
    return true;
}

bool OpenPacked(FileBitStream& stream, const std::string& path, PackedSoundHeader& header, std::string& error)
{
    if (!stream.Open(path.c_str(), kModeRead)) {
        error = "cannot open: " + StreamErrorText(stream.Error());
        return false;
    }
    return ReadPackedHeader(stream, header, error);
}

// Returns an empty string when sample count and rate both agree; the sample values are not
// compared. dataSize counts bytes of 16-bit samples, so 88200 bytes are 44100 samples.
std::string NotConvertedFrom(const PackedSoundHeader& header, const SoundSource& source, const std::string& sourcePath)
{
    const uint64_t values = header.dataSize / 2;
    std::string differs;
    if (values != source.SampleCount())
        differs = "it holds " + std::to_string(values) + " samples, the source " + std::to_string(source.SampleCount());
    if (header.sampleRate != source.SampleRate())
        differs += (differs.empty() ? "its rate is " : "; its rate is ") + std::to_string(header.sampleRate) +
                   " Hz, the source's " + std::to_string(source.SampleRate()) + " Hz";
    return differs.empty() ? differs : "not converted from " + sourcePath + ": " + differs;
}

// The coding is lossy, so decoded samples are not expected to equal the source. Instead the
// encoder's quantizer is run again over the source, and each decoded sample must equal its
// reconstruction exactly, while the error against the source is tallied separately.
SoundComparison CompareWithSource(const std::string& qsxPath, const std::string& sourcePath, uint32_t dataSize)
{
    SoundComparison c;
    // The source's samples as the conversion coded them (24-bit and float sources
    // rounded to 16 bits), so the comparison is with what was encoded.
    SoundSource source;
    std::string why;
    if (!source.Open(sourcePath, why)) {
        c.reason = "cannot read the source again: " + why;
        return c;
    }
    FileBitStream packed;
    PackedSoundHeader header;
    std::string error;
    if (!OpenPacked(packed, qsxPath, header, error)) {
        c.reason = qsxPath + ": " + error;
        return c;
    }
    if (header.dataSize != dataSize) {
        c.reason = "the written header gives " + std::to_string(header.dataSize) + " data bytes, not " +
                   std::to_string(dataSize);
        return c;
    }

    QuantizerState encoder;
    std::vector<int16_t> samples;
    bool sourceShort = false;
    uint64_t firstMismatch = 0;
    int32_t decodedThere = 0;
    int32_t expectedThere = 0;
    bool mismatch = false;
    // Takes each decoded block in order and reads as many source samples beside it, so both sides
    // stay in step without holding the whole sound.
    auto sink = [&](const int16_t* decoded, size_t count) {
        samples.resize(count);
        if (source.Read(samples.data(), count) != count) {
            sourceShort = true;
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const int16_t s = samples[i];
            // The quantizer carries state from sample to sample, so it must see each one, in
            // order, before recon is compared.
            encoder.Next(s);
            if (!mismatch && decoded[i] != encoder.recon) {
                mismatch = true;
                // Taken before Add counts this sample, so it is a zero-based index; the message
                // adds 1.
                firstMismatch = c.samples;
                decodedThere = decoded[i];
                expectedThere = encoder.recon;
            }
            c.Add(s, decoded[i]);
        }
        return true;
    };
    const uint32_t values = dataSize / 2;
    const DecodeResult decoded = DecodePayload(packed, header.payloadSize, values, sink);
    // Tested before the decode status, since the sink itself stopped the decoding and the status
    // would blame the written file.
    if (sourceShort) {
        c.reason = "the source's samples cannot be read again (did it change?)";
        return c;
    }
    if (!decoded.ok()) {
        c.reason = decoded.status == DecodeStatus::kReadError ? "the written file cannot be read back: " + decoded.reason
                                                               : "the written file does not decode: " + decoded.reason;
        return c;
    }
    // A decode can end without an error and still be short, so the count is checked separately.
    if (decoded.samplesDecoded != values) {
        c.reason = "the written file decodes to " + std::to_string(decoded.samplesDecoded) + " of " +
                   std::to_string(values) + " samples";
        return c;
    }
    // Set only once the whole sound has been compared: a mismatch leaves read true and matches
    // false, while the earlier returns give just a reason.
    c.read = true;
    c.matches = !mismatch;
    if (mismatch)
        c.reason = "decoded sample " + std::to_string(firstMismatch + 1) + " is " + std::to_string(decodedThere) +
                   ", the encoder's reconstruction is " + std::to_string(expectedThere);
    return c;
}

double ErrorTally::SnrDb() const
{
    // Noise is tested first, so silence decoded exactly gives infinity; silence with errors has no
    // meaningful ratio and gives NaN. Energies of 1000000 and 1000 give 30 dB.
    if (noiseEnergy == 0)
        return std::numeric_limits<double>::infinity();
    if (signalEnergy == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return 10.0 * std::log10(signalEnergy / noiseEnergy);
}

std::string ErrorTally::SnrText() const
{
    const double db = SnrDb();
    if (std::isinf(db))
        return "inf dB";
    if (std::isnan(db))
        return "n/a";
    char text[32];
    snprintf(text, sizeof text, "%.1f dB", db);
    return text;
}

double ErrorTally::ErrorRmsDbfs() const
{
    // Without this test 0/0 would reach LevelDbfs as NaN, fail its comparison and come out as
    // minus infinity, like a perfect decode.
    if (samples == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return LevelDbfs(std::sqrt(noiseEnergy / static_cast<double>(samples)));
}

double ErrorTally::PeakErrorDbfs() const
{
    return samples ? LevelDbfs(peakError) : std::numeric_limits<double>::quiet_NaN();
}

// The mean of the signed errors, so opposite ones cancel: +3 and -1 give 1.
double ErrorTally::DcOffset() const
{
    return samples ? errorSum / static_cast<double>(samples) : std::numeric_limits<double>::quiet_NaN();
}

double LevelDbfs(double rms)
{
    // An amplitude ratio, hence 20 rather than 10: kFullScale gives 0 dB and half of it about
    // -6.02. Zero is kept away from the logarithm.
    return rms > 0 ? 20.0 * std::log10(rms / kFullScale) : -std::numeric_limits<double>::infinity();
}
