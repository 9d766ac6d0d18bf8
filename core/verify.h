// Reading a QSX file back and checking it against the source it came from: the
// source's samples as the conversion coded them, the QSX header, the error sums, and
// the sample-by-sample comparison that qsx convert --verify runs on every file.
#pragma once

#include "bitstream.h"
#include "packedheader.h"
#include "samplesource.h"
#include "wavheader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A WAV file's samples as 16-bit values, converted as the conversion does: what
// encoding the source has, its channels and rate, and the samples in order. For
// comparing a QSX file with the source it came from.
class SoundSource {
public:
    // False with a reason when the file cannot be read or its samples not converted.
    bool Open(const std::string& path, std::string& error);
    size_t Read(int16_t* out, size_t n) { return converter ? converter->Read(out, n) : 0; }

    const SoundHeaderInfo& Info() const { return info; }
    SampleEncoding Encoding() const { return encoding; }
    uint16_t Channels() const { return info.channels; }
    uint32_t SampleRate() const { return info.sampleRate; }
    uint64_t SampleCount() const { return samples; }
    uint64_t Clipped() const { return converter ? converter->Clipped() : 0; }
    // The stream's error after a short Read, 0 when the samples simply ended.
    int Error() const { return file.Error(); }

private:
    FileBitStream file;
    SoundHeaderInfo info;
    SampleEncoding encoding = SampleEncoding::kPcm16;
    uint64_t samples = 0;
    std::unique_ptr<SampleConverter> converter;
};

// Reads the 32-byte QSX header at the stream's position, leaving the stream at the
// payload. False with a reason for a stream that fails, or holds no QSX file or no sound.
bool ReadPackedHeader(BitStream& stream, PackedSoundHeader& header, std::string& error);

// Opens path and reads its 32-byte QSX header; the stream is left at the payload.
// False with a reason for a file that cannot be read or is no QSX file.
bool OpenPacked(FileBitStream& stream, const std::string& path, PackedSoundHeader& header, std::string& error);

// What keeps a QSX file from being one the conversion wrote from source: its sample
// count or rate differs from what converting the source gives. Empty when both agree;
// else "not converted from SOURCE: it holds N samples, the source M; its rate is ...".
// qsx compare and qsx decode --like refuse such a pair with this reason.
std::string NotConvertedFrom(const PackedSoundHeader& header, const SoundSource& source,
                             const std::string& sourcePath);

// The full scale of 16-bit samples, which levels in dBFS refer to: a level is
// 20 log10(RMS / kFullScale), so a full-scale square wave is 0 dBFS and a full-scale
// sine -3 dBFS.
constexpr double kFullScale = 32768.0;

// A level in dBFS of an RMS or peak in sample units: -infinity for 0.
double LevelDbfs(double rms);

// Sums of decoded samples against source samples: what SNR and peak error are made of.
// qsx convert -v and qsx compare both add up through this, so their figures agree.
struct ErrorTally {
    uint64_t samples = 0;
    double signalEnergy = 0; // sum of source sample squares
    double noiseEnergy = 0;  // sum of squared differences decoded - source
    double errorSum = 0;     // sum of the differences decoded - source
    int32_t peakError = 0;   // largest |decoded - source|

    void Add(int32_t source, int32_t decoded)
    {
        const double s = source;
        const double e = static_cast<double>(decoded) - s;
        signalEnergy += s * s;
        noiseEnergy += e * e;
        errorSum += e;
        const int32_t a = decoded > source ? decoded - source : source - decoded;
        if (a > peakError)
            peakError = a;
        ++samples;
    }
    // In dB; +infinity without noise, NaN for a silent source with noise.
    double SnrDb() const;
    // "38.2 dB"; "inf dB" without noise; "n/a" for a silent source with noise.
    std::string SnrText() const;
    // The error's RMS and its peak in dBFS: -infinity without error; NaN without samples.
    double ErrorRmsDbfs() const;
    double PeakErrorDbfs() const;
    // The mean error in sample units (the constant offset of a silent source that
    // decodes a little off zero, for one); NaN without samples.
    double DcOffset() const;
};

// The tally's SNR and peak error are what qsx convert -v shows.
struct SoundComparison : ErrorTally {
    bool read = false;    // both files were read and the payload decoded in full
    bool matches = false; // every decoded sample equals the encoder's reconstruction
    std::string reason;   // why not read, or where the first difference is
};

// Decodes the QSX file and compares it, sample by sample, with the source's samples
// and with the encoder's reconstruction of them (the same values Reconstruct gives,
// computed block by block so a long file needs no whole copy in memory). dataSize is
// the count of sample bytes the conversion coded.
SoundComparison CompareWithSource(const std::string& qsxPath, const std::string& sourcePath, uint32_t dataSize);
