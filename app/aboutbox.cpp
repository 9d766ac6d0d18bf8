// The About box: its picture at the window's DPI, and its buttons.
#include "aboutbox.h"

#include "dpi.h"
#include "mainwindow.h"
#include "resource.h"
#include "window.h"

namespace {

// The About box posts itself this to show its picture at the DPI in wParam.
constexpr UINT kAboutPictureAtDpi = WM_APP + 1;
// The picture ShowAboutPicture last set.
HBITMAP aboutPicture = nullptr;

// The About box's picture, drawn for dpi, in place of the one it shows; with dpi 0
// none. The box's pictures are the program's to delete: the first one, which the
// control loaded from the dialog template, and each one set here (and a copy the
// control may have made of it).
void ShowAboutPicture(HWND dialog, UINT dpi)
{
    HWND control = GetDlgItem(dialog, IDC_ABOUTPICTURE);
    if (!control)
        return;
    HBITMAP picture = dpi ? LoadPictureForDpi(GetModuleHandleW(nullptr), IDB_ABOUTPICTURE, IDB_ABOUTPICTURE2X,
                                              kAboutPictureSize, kAboutPictureSize, dpi)
                          : nullptr;
    if (dpi && !picture)
        return;
    const HGDIOBJ shown = reinterpret_cast<HGDIOBJ>(
        SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)));
    if (shown && shown != aboutPicture)
        DeleteObject(shown);
    if (aboutPicture)
        DeleteObject(aboutPicture);
    aboutPicture = picture;
}

} // namespace

INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        ShowAboutPicture(dialog, WindowDpi(dialog));
        CentreOverOwner(dialog);
        return FALSE;
    case kWmDpiChanged:
        // The dialog manager lays the box out anew for the new DPI once this returns
        // FALSE; the picture follows after that, so that the control takes its size.
        PostMessageW(dialog, kAboutPictureAtDpi, LOWORD(wParam), 0);
        return FALSE;
    case kAboutPictureAtDpi:
        ShowAboutPicture(dialog, static_cast<UINT>(wParam));
        return TRUE;
    case WM_DESTROY:
        ShowAboutPicture(dialog, 0);
        return FALSE;
    default:
        break;
    }
    // Escape arrives as IDCANCEL and is deliberately not handled: only OK (Enter, the
    // default button) and the close box end the box.
    const bool ok = message == WM_COMMAND && LOWORD(wParam) == IDOK;
    const bool close = message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE;
    if (ok || close) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}
