# The conversion run (progress dialog and worker), inside a Windows test program.
if(WIN32)
  qsx_add_test(qsx_run_tests SOURCES run_test.cpp run_test.rc LIBS qsxrun qsxjobs qsxcore GUI)
  target_include_directories(qsx_run_tests PRIVATE ${CMAKE_SOURCE_DIR}/resources)
endif()
