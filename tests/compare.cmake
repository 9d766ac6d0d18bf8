# qsx compare: its figures and picture as a library, and the command run as a child
# process (natively and under Wine); natively also the picture parsed as XML by python3.
qsx_add_test(qsx_compare_tests SOURCES compare_test.cpp LIBS qsxcompare)
if(TARGET qsx)
  qsx_add_test(qsx_compare_cli_tests SOURCES compare_cli_test.cpp cli_run.cpp LIBS qsx_json)
  add_dependencies(qsx_compare_cli_tests qsx)
  target_compile_definitions(qsx_compare_cli_tests PRIVATE QSX_EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples")
  if(NOT WIN32)
    target_compile_definitions(qsx_compare_cli_tests PRIVATE QSX_PROGRAM="$<TARGET_FILE:qsx>")
    find_program(QSX_PYTHON3 python3)
    if(QSX_PYTHON3)
      add_test(NAME compare_plot_parses
        COMMAND ${QSX_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/compare_plot_check.py $<TARGET_FILE:qsx>)
    endif()
  endif()
endif()
