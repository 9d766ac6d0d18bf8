// The Win32 ways of filling the conversion queue: a shell drop and the open dialog.
#pragma once

#include "queue.h"

#include <windows.h>
#include <shellapi.h>

// Reads the dropped paths (DragQueryFileA) and applies HandleDropPaths to them, filling
// queue. Takes
// ownership of the drop handle: it calls DragFinish, so the caller must not.
void HandleDrop(HWND window, HDROP drop, ConversionQueue& queue);

// Shows the "Convert Files..." open dialog owned by window and puts the chosen .wav
// files on queue with a null root (flat output). A cancelled dialog changes nothing; a selection
// too long for the 32000-byte name buffer is reported in a message box and queues nothing.
void ChooseFiles(HWND window, ConversionQueue& queue);
