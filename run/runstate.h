// The state the GUI program's conversion run shares between the user-interface thread
// and the worker: the program's one conversion queue, the run's flag and counters.
#pragma once

#include "queue.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>

// Filled by the drop and the open dialog, given its output folder by the setting, and
// handed whole to a conversion run (StartConversion): used on the user-interface
// thread only, never by the workers.
extern ConversionQueue conversionQueue;

// Test seams, left empty by the program. The hooks run on the worker thread.
struct ConversionHooks {
    std::function<void(HWND dialog, int fileNumber)> beforeFile; // once the file is counted, before ConvertFile
    std::function<void(HWND dialog, int fileNumber)> afterFile;  // after ConvertFile
    bool failThreadCreation = false;                              // act as if CreateThread failed
};

struct RunState {
    // The dialog sets it when it starts the workers and clears it on ABORT; a worker
    // reads it before it begins a file.
    std::atomic<bool> running{true};
    // Files begun (a second try after a full disk counts again), and files in the run
    // (it grows when a drop joins the run).
    std::atomic<int> fileNumber{0};
    std::atomic<int> fileTotal{0};
    // Source bytes converted (and coded so far of the files in hand) and in the run: the
    // progress bar and its range.
    std::atomic<uint64_t> bytesDone{0};
    std::atomic<uint64_t> bytesTotal{0};
    // Advanced once per file begun; keeps its value from one run to the next (the dots
    // continue where they stopped). dots is what the state line shows for the file
    // begun last.
    std::atomic<int> dotPhase{1};
    std::atomic<int> dots{0};
    // Files converted at once; 0 gives one per processor.
    std::atomic<unsigned> workers{0};
    ConversionHooks hooks;
};

extern RunState runState;
