// Standard input and output, devices and FIFOs as inputs and outputs.
#include "streams.h"

#include "paths.h"
#include "terminal.h"

#include "filesystem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli {

const char kStandardInput[] = "standard input";
const char kStandardOutput[] = "standard output";

bool IsStreamTarget(const std::string& path)
{
#ifdef _WIN32
    // The null device is the one such name a Windows user gives; its temporary beside
    // it could never be renamed over it.
    auto is = [&path](const char* name) {
        const size_t n = strlen(name);
        if (path.size() != n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (toupper(static_cast<unsigned char>(path[i])) != name[i])
                return false;
        return true;
    };
    return is("NUL") || is("\\\\.\\NUL");
#else
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
#endif
}

bool WritesAsStream(const std::string& path)
{
    return path == "-" || IsStreamTarget(path);
}

bool ReadStandardInput(std::vector<uint8_t>& bytes, std::string& error)
{
    SetBinaryStdin();
    bytes.clear();
    // One memory stream holds at most 4 GB; a QSX file codes at most 4 GB of 16-bit
    // samples, and a 24- or 32-bit source of that much is better converted as a file.
    constexpr uint64_t kLimit = 0xFFFFFFFFu;
    uint8_t block[65536];
    for (;;) {
        errno = 0;
        const size_t got = fread(block, 1, sizeof block, stdin);
        if (got > 0) {
            if (bytes.size() + got > kLimit) {
                error = "more than 4 GB arrived; convert it from a file instead";
                return false;
            }
            try {
                bytes.insert(bytes.end(), block, block + got);
            } catch (const std::bad_alloc&) {
                error = "not enough memory to hold it (" + std::to_string(bytes.size()) + " bytes read)";
                return false;
            }
        }
        if (got < sizeof block) {
            if (ferror(stdin)) {
                error = "read error: " + StreamErrorText(errno);
                return false;
            }
            return true;
        }
    }
}

StreamOutput::~StreamOutput()
{
    if (file && ownsFile)
        fclose(file);
}

bool StreamOutput::Open(const std::string& path, bool binary, std::string& error)
{
    const bool standard = path == "-";
    name = standard ? kStandardOutput : path;
    if (standard) {
        if (binary && StdoutIsTerminal()) {
            error = name + " is a terminal; binary data is not written to one (redirect it: > FILE, or | a program)";
            return false;
        }
        if (binary)
            SetBinaryStdout();
        file = stdout;
        ownsFile = false;
        return true;
    }
    errno = 0;
    file = fsys::FileOpen(path, "wb");
    if (!file) {
        error = "cannot open " + name + ": " + StreamErrorText(errno);
        return false;
    }
    ownsFile = true;
#ifndef _WIN32
    if (binary && isatty(fileno(file))) {
        fclose(file);
        file = nullptr;
        error = name + " is a terminal; binary data is not written to one";
        return false;
    }
#endif
    return true;
}

bool StreamOutput::Write(const void* bytes, size_t count, std::string& error)
{
    errno = 0;
    if (fwrite(bytes, 1, count, file) == count)
        return true;
    error = "cannot write " + name + ": " + StreamErrorText(errno);
    return false;
}

bool StreamOutput::Close(std::string& error)
{
    if (!file) {
        error = "not open";
        return false;
    }
    errno = 0;
    const bool ok = ownsFile ? fclose(file) == 0 : fflush(file) == 0 && !ferror(file);
    const int e = errno;
    file = nullptr;
    if (!ok)
        error = "cannot write " + name + ": " + StreamErrorText(e);
    return ok;
}

uint32_t GrowingBitStream::Seek(uint32_t to)
{
    if (to > bytes.size())
        return 0;
    position = to;
    return 1;
}

uint32_t GrowingBitStream::Read(void* buffer, uint32_t count)
{
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(bytes.size()) - position);
    memcpy(buffer, bytes.data() + position, n);
    position += n;
    return n;
}

uint32_t GrowingBitStream::Write(const void* buffer, uint32_t count)
{
    const uint64_t end = uint64_t{position} + count;
    if (end > 0xFFFFFFFFu)
        return 0;
    // The encoder may write from its own threads: no exception may leave here, and a
    // short write is what tells the caller that memory ran out.
    if (end > bytes.size()) {
        try {
            bytes.resize(static_cast<size_t>(end));
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    memcpy(bytes.data() + position, buffer, count);
    position = static_cast<uint32_t>(end);
    return count;
}

} // namespace cli
