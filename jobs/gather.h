// Filling the conversion queue from dropped paths and folder walks (portable part).
#pragma once

#include "fileentry.h"
#include "queue.h"

#include <cstddef>
#include <string>
#include <vector>

// The .wav test used everywhere: the extension (text after the first ".") equals "wav"
// without regard to case. Null is not .wav.
bool IsWavExtension(const char* ext);

// Queues one file given its full path and the index where its name starts; the first
// nameOffset characters (ending with the separator) become the directory. Only .wav
// files are queued. An offset past the end is taken as the end.
void AddFile(const char* path, size_t nameOffset, ConversionQueue& queue);

// Queues every .wav file in folder and, depth first, in its subfolders, in the order the
// file system lists them. Folders that are symbolic links or junctions are not entered,
// so a link loop neither runs forever nor queues a file twice. A folder that cannot be
// listed adds nothing; a listing error ends that folder's walk. The walk keeps its own
// stack on the heap, so tree depth does not use up the thread's stack.
void ScanFolder(const char* folder, ConversionQueue& queue);

// The drop rule on a list of paths, in order: with at least one folder among them the
// root becomes the folder part (up to and including the last separator) of the first
// item that is a file, or of the first item when all are folders; with no folder the
// root is null (both set on queue). Then folders go to ScanFolder and files to AddFile. A path whose
// attributes cannot be read counts as a folder. Trailing separators on a folder path
// (other than a root such as C:\ or /) are dropped first, so Voices/ mirrors as Voices.
// An empty list changes nothing.
void HandleDropPaths(const std::vector<std::string>& paths, ConversionQueue& queue);

// The worker's derivation of an output entry from a source entry: copy, extension qsx,
// then with a null root the directory becomes outputFolder (flat output), otherwise it
// is rebased from root to outputFolder (mirrored output). Creates no folders. A null
// outputFolder keeps the source's directory: the output goes beside its source.
void ComposeOutputEntry(const FileEntry& source, const char* rootFolder, const char* outputFolder, FileEntry& out);
