# qsx_json: the header-only nlohmann-json library (Debian nlohmann-json3-dev) for every
# build. Natively its CMake package is used. A cross build uses a package inside the
# toolchain's root when there is one; otherwise the host's header folder is found and
# only its nlohmann/ folder is put on the include path (cmake/hostheaders.cmake). The
# host package itself is not used there: it would put all of /usr/include first, whose
# C library headers shadow mingw's own.
add_library(qsx_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3.9 CONFIG QUIET ONLY_CMAKE_FIND_ROOT_PATH)
endif()
if(nlohmann_json_FOUND)
  target_link_libraries(qsx_json INTERFACE nlohmann_json::nlohmann_json)
elseif(CMAKE_CROSSCOMPILING)
  qsx_host_headers(qsx_json nlohmann/json.hpp nlohmann nlohmann-json3-dev)
else()
  find_package(nlohmann_json 3.9 CONFIG REQUIRED)
  target_link_libraries(qsx_json INTERFACE nlohmann_json::nlohmann_json)
endif()
