// The output table: what stands at an output path, and what a conversion does there.
#include "outputpolicy.h"

#include "bitstream.h"
#include "convert.h"
#include "filesystem.h"
#include "packedsound.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace jobs {

namespace {

constexpr char kNotQsx[] = "not a QSX file";


bool ReadCompleteQsx(const std::string& path, uint64_t& size, PackedSoundHeader& h, std::string& reason)
{
    FileBitStream f;
    errno = 0;
    if (!f.Open(path.c_str(), kModeRead)) {
        reason = "cannot be read: " + fsys::LastErrorText();
        return false;
    }
    size = f.LongSize();
    uint8_t bytes[kPackedHeaderSize];
    if (f.Read(bytes, sizeof bytes) != sizeof bytes) {
        // Too short to tell: a QSX file's first bytes make it incomplete, anything
        // else is not ours.
        const uint8_t magic[4] = {0x44, 0x4E, 0x53, 0x45};
        f.Seek(0);
        uint8_t head[4] = {0};
        const uint32_t got = f.Read(head, sizeof head);
        reason = got > 0 && memcmp(head, magic, got) == 0 ? "shorter than a QSX header" : kNotQsx;
        return false;
    }
    h = PackedSoundHeader::FromBytes(bytes);
    if (!h.IsPacked()) {
        reason = kNotQsx;
        return false;
    }
    if (size != uint64_t{kPackedHeaderSize} + h.payloadSize) {
        char text[96];
        snprintf(text, sizeof text, "%llu bytes where its header announces %llu", static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(uint64_t{kPackedHeaderSize} + h.payloadSize));
        reason = text;
        return false;
    }
    return true;
}

// Why a complete output does not stand for its source any more (make's rule, and the
// header the conversion would write): "" when it does.
std::string OutOfDate(SourceFile& source, const std::string& output, const PackedSoundHeader& header)
{
    const std::string& sourcePath = source.Path();
    const ConvertResult& accepted = source.Header();
    if (accepted.status == ConvertStatus::kCannotOpenInput)
        return "its source cannot be read";
    if (!accepted)
        return "its source does not convert";
    if (header.dataSize != accepted.dataSize || header.sampleRate != accepted.sampleRate) {
        char text[160];
        snprintf(text, sizeof text, "it holds %llu bytes of samples at %lu Hz, the source gives %llu at %lu Hz",
                 static_cast<unsigned long long>(header.dataSize), static_cast<unsigned long>(header.sampleRate),
                 static_cast<unsigned long long>(accepted.dataSize), static_cast<unsigned long>(accepted.sampleRate));
        return text;
    }
    int64_t sourceTime = 0;
    int64_t outputTime = 0;
    if (fsys::ModificationTime(sourcePath, sourceTime) && fsys::ModificationTime(output, outputTime) &&
        outputTime < sourceTime)
        return "older than its source";
    return {};
}

OutputDecision Refuse(Reason reason, std::string text)
{
    OutputDecision d;
    d.action = OutputDecision::Action::kRefuse;
    d.reason = reason;
    d.text = std::move(text);
    return d;
}

} // namespace

bool IsCompleteQsx(const std::string& path, uint64_t& size, std::string& reason)
{
    PackedSoundHeader h;
    return ReadCompleteQsx(path, size, h, reason);
}

OutputDecision DecideOutput(const std::string& source, const std::string& output, const OutputRules& rules)
{
    SourceFile read(source);
    return DecideOutput(read, output, rules);
}

OutputDecision DecideOutput(SourceFile& read, const std::string& output, const OutputRules& rules)
{
    const std::string& source = read.Path();
    switch (fsys::OutputKindOf(output)) {
    case fsys::OutputKind::kNothing:
        return {};
    case fsys::OutputKind::kFolder:
    case fsys::OutputKind::kOther:
    {
        // Named as it is ("a FIFO", "a character device", "a folder"), so the user
        // knows what stands in the way.
        std::string what = fsys::NotARegularFile(output);
        if (what.empty())
            what = "a folder or a device";
        return Refuse(Reason::kOutputNotAFile, output + " is " + what + ", not a file; not replaced");
    }
    case fsys::OutputKind::kReadOnlyFile:
        return Refuse(Reason::kOutputReadOnly, ReasonText(Reason::kOutputReadOnly));
    case fsys::OutputKind::kFile:
        break;
    }
    // Before what the file holds: a WAV file named .qsx is its own output, and "use -f"
    // would only lead to this refusal.
    if (fsys::SameFile(output, source))
        return Refuse(Reason::kSameFile, "the output " + output + " would replace its own source");
    uint64_t size = 0;
    PackedSoundHeader header;
    std::string why;
    const bool complete = ReadCompleteQsx(output, size, header, why);
    // A file there that is not a QSX file is not ours to replace: a user's notes, a
    // file of another program that happens to take the name.
    OutputDecision d;
    d.replaces = true;
    if (!complete && why == kNotQsx) {
        if (!rules.replaceForeign)
            return Refuse(Reason::kOutputNotQsx, output + " exists and is not a QSX file; not replaced");
        return d;
    }
    if (!rules.skipUpToDate)
        return d;
    if (complete) {
        why = OutOfDate(read, output, header);
        if (why.empty()) {
            d.action = OutputDecision::Action::kSkip;
            d.reason = Reason::kUpToDate;
            d.text = ReasonText(Reason::kUpToDate);
            d.existingBytes = size;
            return d;
        }
        d.redo = "out of date (" + why + ")";
    } else {
        d.redo = "incomplete (" + why + ")";
    }
    return d;
}

} // namespace jobs
