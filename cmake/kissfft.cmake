# qsx_kissfft: kissfft.hh, the header-only C++ FFT of Debian's libkissfft-dev (BSD),
# for the spectra of qsx compare. Natively the header is found where the package puts
# it. A cross build finds the host's header and puts only its kissfft/ folder on the
# include path, as cmake/json.cmake does for nlohmann-json: /usr/include itself would
# shadow mingw's C library headers. Either way it is compiled in, so qsx.exe needs no
# DLL for it.
add_library(qsx_kissfft INTERFACE)
if(CMAKE_CROSSCOMPILING)
  find_path(QSX_KISSFFT_HOST_INCLUDE kissfft/kissfft.hh
    PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT QSX_KISSFFT_HOST_INCLUDE)
    message(FATAL_ERROR "kissfft/kissfft.hh not found on the build machine "
      "(install libkissfft-dev, or set QSX_KISSFFT_HOST_INCLUDE to its folder)")
  endif()
  set(qsx_kissfft_stage ${CMAKE_BINARY_DIR}/third-party/kissfft/include)
  file(MAKE_DIRECTORY ${qsx_kissfft_stage})
  file(CREATE_LINK ${QSX_KISSFFT_HOST_INCLUDE}/kissfft ${qsx_kissfft_stage}/kissfft SYMBOLIC COPY_ON_ERROR)
  target_include_directories(qsx_kissfft SYSTEM INTERFACE ${qsx_kissfft_stage})
else()
  find_path(QSX_KISSFFT_INCLUDE kissfft/kissfft.hh)
  if(NOT QSX_KISSFFT_INCLUDE)
    message(FATAL_ERROR "kissfft/kissfft.hh not found (install libkissfft-dev)")
  endif()
  target_include_directories(qsx_kissfft SYSTEM INTERFACE ${QSX_KISSFFT_INCLUDE})
endif()
