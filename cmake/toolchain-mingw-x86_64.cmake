# The 64-bit Windows programs (the win64 preset).
set(QSX_MINGW_CPU x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
