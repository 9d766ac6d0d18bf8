# The conversion run (progress dialog and worker), inside Windows test programs: one with
# the program's own texts, one whose string table holds marker texts.
if(WIN32)
  foreach(program run run_texts)
    qsx_add_test(qsx_${program}_tests SOURCES ${program}_test.cpp ${program}_test.rc LIBS qsxrun qsxjobs qsxcore GUI)
    target_include_directories(qsx_${program}_tests PRIVATE ${CMAKE_SOURCE_DIR}/resources)
  endforeach()
endif()

# The run's report (its order, names and text) is portable: tested natively too.
qsx_add_test(qsx_run_report_tests SOURCES run_report_test.cpp LIBS qsxreport)
