# Damaged inputs, failing outputs and many conversions at once. The damaged-input
# program replaces operator new to measure what each conversion allocates, so it
# stays a program of its own.
qsx_add_test(qsx_damaged_tests SOURCES damaged_test.cpp)
qsx_add_test(qsx_damaged_payload_tests SOURCES damaged_payload_test.cpp)
if(NOT WIN32)
  # Mounts (as root), file-size limits and POSIX permissions.
  qsx_add_test(qsx_output_failure_tests SOURCES output_failure_test.cpp)
endif()
# Many conversions at once; scripts/checks/tsan.sh runs it under ThreadSanitizer.
qsx_add_test(qsx_stress_threads_tests SOURCES stress_threads_test.cpp)
if(NOT WIN32)
  # qsx convert -j stopped by signals at random moments.
  qsx_add_test(qsx_stress_cli_tests SOURCES stress_cli_test.cpp)
  add_dependencies(qsx_stress_cli_tests qsx)
  target_compile_definitions(qsx_stress_cli_tests PRIVATE QSX_PROGRAM="$<TARGET_FILE:qsx>")
endif()
if(WIN32)
  # The progress dialog and worker over a few hundred files, ABORT at random moments.
  qsx_add_test(qsx_stress_gui_tests SOURCES stress_gui_test.cpp run_test.rc LIBS qsxrun qsxjobs qsxcore GUI)
  target_include_directories(qsx_stress_gui_tests PRIVATE ${CMAKE_SOURCE_DIR}/resources)
endif()
