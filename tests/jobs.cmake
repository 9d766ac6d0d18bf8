# Conversion jobs: path rules, entries, queue and gathering; on Windows also the drop
# and the open dialog, in a program of their own since they open windows.
qsx_add_test(qsx_jobs_tests SOURCES jobs_pathrules_test.cpp jobs_test.cpp jobs_conversion_test.cpp jobs_plan_test.cpp LIBS qsxjobs qsxfs)
if(WIN32)
  qsx_add_test(qsx_jobs_win32_tests GUI SOURCES jobs_win32_test.cpp jobs_win32_test.rc LIBS qsxapp)
endif()
