// The Win32 ways of filling the conversion queue: a shell drop and the open dialog.
#pragma once

#include "gather.h"
#include "queue.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

// The paths of a shell drop, wide as the shell hands them. Takes ownership of the drop
// handle: it calls DragFinish, so the caller must not.
std::vector<std::wstring> TakeDroppedPaths(HDROP drop);

// The one gathering of dropped paths, whatever brought them (the shell's drop, the
// program's command line): HandleDropPaths on them, filling queue; the files left out
// as not .wav files are counted in passedOver. Empty paths are left out. False when
// there was no path.
bool GatherDroppedPaths(const std::vector<std::wstring>& paths, ConversionQueue& queue, PassedOver& passedOver);

// TakeDroppedPaths, then GatherDroppedPaths. False when the drop held no path.
bool HandleDrop(HWND window, HDROP drop, ConversionQueue& queue, PassedOver& passedOver);

// Shows the "Convert Files..." open dialog owned by window and puts the chosen .wav
// files on queue with a null root (flat output). A cancelled dialog changes nothing; a selection
// too long for the 32000-byte name buffer is reported in a message box and queues nothing.
// False when the dialog was cancelled or the selection refused (nothing was chosen).
bool ChooseFiles(HWND window, ConversionQueue& queue, PassedOver& passedOver);

// The message box, owned by window, for a drop or a selection that queued nothing:
// the heading (string headingId), then the names left out, or for a drop of folders
// with no file in them, that they hold none.
void ReportNothingQueued(HWND window, UINT headingId, bool dropped, const PassedOver& passedOver);
