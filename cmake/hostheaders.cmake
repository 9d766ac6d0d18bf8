# qsx_host_headers(TARGET HEADER FOLDER PACKAGE): for a cross build, puts the build
# machine's header folder FOLDER (the one holding HEADER, e.g. kissfft/kissfft.hh) on
# TARGET's include path by itself. All of /usr/include would shadow mingw's own C
# library headers, so only a link to that one folder is staged in the build tree.
function(qsx_host_headers target header folder package)
  string(MAKE_C_IDENTIFIER "QSX_${folder}_HOST_INCLUDE" var)
  string(TOUPPER "${var}" var)
  find_path(${var} ${header} PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${var})
    message(FATAL_ERROR "${header} not found on the build machine "
      "(install ${package}, or set ${var} to its folder)")
  endif()
  set(stage ${CMAKE_BINARY_DIR}/third-party/${folder}/include)
  file(MAKE_DIRECTORY ${stage})
  file(CREATE_LINK ${${var}}/${folder} ${stage}/${folder} SYMBOLIC COPY_ON_ERROR)
  target_include_directories(${target} SYSTEM INTERFACE ${stage})
  message(STATUS "${folder}: host headers in ${${var}}")
endfunction()
