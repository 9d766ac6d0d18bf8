# The 32-bit Windows programs (the win32 preset).
set(QSX_MINGW_CPU i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
