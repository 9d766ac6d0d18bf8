# qsx_json: the header-only nlohmann-json library (Debian nlohmann-json3-dev) for every
# build. Natively its CMake package is used. A cross build uses a package inside the
# toolchain's root when there is one; otherwise the host's header folder is found and
# only its nlohmann/ folder is put on the include path. The host package itself is not
# used there: it would put all of /usr/include first, whose C library headers shadow
# mingw's own.
add_library(qsx_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3.9 CONFIG QUIET ONLY_CMAKE_FIND_ROOT_PATH)
endif()
if(nlohmann_json_FOUND)
  target_link_libraries(qsx_json INTERFACE nlohmann_json::nlohmann_json)
elseif(CMAKE_CROSSCOMPILING)
  find_path(QSX_JSON_HOST_INCLUDE nlohmann/json.hpp
    PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT QSX_JSON_HOST_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found on the build machine "
      "(install nlohmann-json3-dev, or set QSX_JSON_HOST_INCLUDE to its folder)")
  endif()
  set(qsx_json_stage ${CMAKE_BINARY_DIR}/third-party/include)
  file(MAKE_DIRECTORY ${qsx_json_stage})
  file(CREATE_LINK ${QSX_JSON_HOST_INCLUDE}/nlohmann ${qsx_json_stage}/nlohmann
    SYMBOLIC COPY_ON_ERROR)
  target_include_directories(qsx_json SYSTEM INTERFACE ${qsx_json_stage})
  message(STATUS "nlohmann-json: host headers in ${QSX_JSON_HOST_INCLUDE}")
else()
  find_package(nlohmann_json 3.9 CONFIG REQUIRED)
  target_link_libraries(qsx_json INTERFACE nlohmann_json::nlohmann_json)
endif()
