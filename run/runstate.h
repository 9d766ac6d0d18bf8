// The state the GUI program's conversion run shares between the user-interface thread
// and the worker: the program's one conversion queue, the run's flag and counters.
#pragma once

#include "queue.h"

#include <windows.h>

#include <atomic>
#include <functional>

// Filled by the drop and the open dialog, given its output folder by the setting,
// emptied by the worker. The modal progress dialog keeps these uses apart (no lock).
extern ConversionQueue conversionQueue;

// Test seams, left empty by the program. The hooks run on the worker thread.
struct ConversionHooks {
    std::function<void(HWND dialog, int fileNumber)> beforeFile; // after UpdateProgress, before ConvertFile
    std::function<void(HWND dialog, int fileNumber)> afterFile;  // after ConvertFile, before the pop
    bool failThreadCreation = false;                              // act as if CreateThread failed
};

struct RunState {
    // The dialog sets it when it starts the worker and clears it on ABORT; the worker
    // reads it before each file.
    std::atomic<bool> running{true};
    // Written by the worker only; atomic so that a watcher on another thread may read them.
    std::atomic<int> fileNumber{0};
    std::atomic<int> fileTotal{0};
    // Keeps its value from one run to the next (the dots continue where they stopped).
    std::atomic<int> dotPhase{1};
    ConversionHooks hooks;
};

extern RunState runState;
