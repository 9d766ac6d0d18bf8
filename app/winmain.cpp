// The entry point of qsxdnd.exe: everything else is in the qsxapp library.
#include "mainwindow.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return RunProgram(instance);
}
