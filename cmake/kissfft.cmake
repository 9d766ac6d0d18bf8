# qsx_kissfft: kissfft.hh, the header-only C++ FFT of Debian's libkissfft-dev (BSD),
# for the spectra of qsx compare. Natively the header is found where the package puts
# it; a cross build takes the build machine's (cmake/hostheaders.cmake). Either way it
# is compiled in, so qsx.exe needs no DLL for it.
add_library(qsx_kissfft INTERFACE)
if(CMAKE_CROSSCOMPILING)
  qsx_host_headers(qsx_kissfft kissfft/kissfft.hh kissfft libkissfft-dev)
else()
  find_path(QSX_KISSFFT_INCLUDE kissfft/kissfft.hh)
  if(NOT QSX_KISSFFT_INCLUDE)
    message(FATAL_ERROR "kissfft/kissfft.hh not found (install libkissfft-dev)")
  endif()
  target_include_directories(qsx_kissfft SYSTEM INTERFACE ${QSX_KISSFFT_INCLUDE})
endif()
