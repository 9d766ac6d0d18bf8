// The conversion of one source into a QSX file: the rules for what converts, the
// conversion between two streams, and the file wrapper around it.
#pragma once

#include "samplesource.h"
#include "wavheader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class BitStream;
class FileBitStream;

enum class ConvertStatus {
    kOk,
    kCannotOpenInput,
    kReadError,
    kSourceChanged, // it ended before the samples it held when opened were read
    kNotWave,
    kNoData,
    kCutShort,
    kBadFormatChunk,
    kAlreadyPacked,
    kUnsupportedFormat,
    kTooLong,
    kSameFile,
    kCannotCreateOutput,
    kWriteError,
    kOutOfMemory,
    kCheckFailed,
    kAborted, // a stop at once asked while the file was being converted
};

// A stable name for each status ("cut_short", "write_error"), for scripts: it does not
// change with the wording of a reason.
const char* ConvertStatusName(ConvertStatus status);

struct ConvertResult {
    ConvertStatus status = ConvertStatus::kOk;
    std::string reason;        // printable, empty on success
    // kWriteError, kCannotCreateOutput: the system's error behind it (an errno value:
    // ENOSPC for a full disk) when it gave one, else 0.
    int outputError = 0;
    uint32_t dataSize = 0;     // bytes of 16-bit samples coded (the header's dataSize)
    uint32_t payloadSize = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0; // as the header records it: 16 for a converted source
    uint16_t channels = 0;
    // The data chunk claimed more bytes than the file holds (a cut-short copy, a
    // recording still being written): only the bytes present were coded. Not set for the
    // streaming markers (IsStreamedDataSize), which mean "to the end of the file".
    bool dataClamped = false;
    uint64_t declaredDataBytes = 0; // what the data chunk's size said
    SampleEncoding encoding = SampleEncoding::kPcm16; // the source's samples
    uint64_t clipped = 0;      // samples clipped to the 16-bit range
    // With ConvertOptions::verify or measure: the written file decoded against its
    // source. measured is false with notMeasured saying why when it could not be read.
    bool measured = false;
    double snrDb = 0;
    bool snrFinite = false; // false without noise or for a silent source
    std::string snrText;    // "38.2 dB", "inf dB", "n/a"
    int32_t peakError = 0;
    std::string notMeasured;

    bool ok() const { return status == ConvertStatus::kOk; }
    explicit operator bool() const { return ok(); }
};

// For a result with dataClamped: how much of the sound was there, as
// "N of M seconds present" (one decimal), or in bytes when the format gives no rate.
std::string CutShortText(const ConvertResult& result);

// How one conversion runs; the output bytes are the same for every setting.
struct ConvertOptions {
    // Threads for this one file, the calling thread included: 1 uses the calling
    // thread alone (what the two-argument form does), 0 one per processor.
    unsigned threads = 1;
    // Handed to the encoder: see EncodeOptions::progress.
    std::function<void(uint64_t bytesCoded)> progress;
    // ConvertFile only: called with the finished file (under its temporary name)
    // before it is put in place; a non-empty result refuses it with that reason
    // (kCheckFailed), and the target keeps what it held.
    std::function<std::string(const std::string& writtenPath, const ConvertResult& result)> check;
    // ConvertFile only: whether the output may replace a file already at the target.
    // False when the target was free as the work began: anything that appears there
    // meanwhile is kept and the file fails (kCannotCreateOutput), naming it. Either way,
    // what is not a regular file (a folder, device, FIFO, or a link to one) is never
    // replaced.
    bool replaceExisting = true;
    // How messages name the output; ConvertFile uses the output path.
    std::string outputName = "the output";
    // ConvertFile only, after check: decode the written file and compare it with the
    // source. verify refuses a file that differs (kCheckFailed, "verify failed, output
    // removed: ..."); measure only fills the result's figures.
    bool verify = false;
    bool measure = false;
    // When set, asked once a block (every 128 KB of samples, on the caller's thread):
    // true stops the file at once with kAborted, its temporary removed.
    std::function<bool()> cancelled;
};

// A data chunk size that a program writing a stream puts where it cannot know the size
// (0xFFFFFFFF, and sox's placeholder below 2 GB): the samples run to the end of the
// file, and a source that ends before it is not cut short.
bool IsStreamedDataSize(uint64_t declared, uint16_t blockAlign);

// Whether a source with this header converts: empty when it does (with the encoding
// of its samples), else the reason it does not (a packed file, a sample format that
// cannot be converted, 16-bit samples too many for the header's 32-bit size, ...).
std::string ConvertibilityProblem(const SoundHeaderInfo& info, SampleEncoding& encoding);
std::string ConvertibilityProblem(const SoundHeaderInfo& info);

// Reads the source's header from in and applies the rules above. On success in is at
// the first sample, info describes the source and the result holds its sizes and
// format; otherwise the result says why the source does not convert.
ConvertResult ReadSource(BitStream& in, SoundHeaderInfo& info);

// Codes the source that ReadSource accepted into out from its current position: the
// header, then the payload; out must allow seeking back to rewrite the header. A
// read error, a short write or running out of memory is a failure with its reason.
ConvertResult EncodeSource(BitStream& in, BitStream& out, const ConvertOptions& options, ConvertResult accepted);

// ReadSource, then EncodeSource.
ConvertResult ConvertStream(BitStream& in, BitStream& out, const ConvertOptions& options);

// A source file whose header is read once, for a caller that must look at it before it
// converts (whether an earlier output still stands for it): ConvertFile then codes from
// where the reading stopped instead of opening and reading the file again. One
// conversion per object.
class SourceFile {
public:
    explicit SourceFile(std::string path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    const std::string& Path() const { return path; }
    // Opens the file on the first call. False when it cannot be opened, with failure
    // set (kCannotOpenInput and the system's reason), on this call and every later one.
    bool Open(ConvertResult& failure);
    // Opens the file and reads its header (ReadSource) on the first call; the same
    // result afterwards: kCannotOpenInput, why the source does not convert, or its
    // sizes and format with the stream at the first sample.
    const ConvertResult& Header();
    FileBitStream& Stream() { return *stream; }

private:
    std::string path;
    std::unique_ptr<FileBitStream> stream;
    bool opened = false;
    bool headerRead = false;
    ConvertResult openFailure;
    SoundHeaderInfo info;
    ConvertResult header;
};

// Converts one source file into a QSX file. The output is written to a temporary
// file beside outputPath and renamed over it only when complete, so a failure
// leaves no partial file and keeps an older output.
ConvertResult ConvertFile(const char* outputPath, const char* inputPath);
ConvertResult ConvertFile(const char* outputPath, const char* inputPath, const ConvertOptions& options);
// The same from a source that may have been read already (SourceFile::Header).
ConvertResult ConvertFile(const char* outputPath, SourceFile& source, const ConvertOptions& options);
