# The qsx command line, run as a child process by a GoogleTest program. Under Wine the
# program starts qsx.exe beside itself; all cases run in one Wine start (starting the
# children inside it is quick).
qsx_add_test(qsx_cli_tests SOURCES cli_test.cpp cli_scripting_test.cpp cli_messages_test.cpp cli_pipes_test.cpp cli_outputs_test.cpp cli_run.cpp LIBS qsxcore qsx_version qsx_json)
add_dependencies(qsx_cli_tests qsx)
if(NOT WIN32)
  target_compile_definitions(qsx_cli_tests PRIVATE QSX_PROGRAM="$<TARGET_FILE:qsx>")
endif()

# Windows only: Ctrl-C typed into the console of a run, and what a run writes to a
# console (each case opens a console window of its own, so it needs a display like
# the GUI tests).
if(WIN32)
  qsx_add_test(qsx_cli_console_tests GUI SOURCES cli_console_test.cpp cli_run.cpp LIBS qsxcore)
  add_dependencies(qsx_cli_console_tests qsx)
endif()

# The command line's parts called in-process: its path rules and option parser, the
# plan a conversion makes, and a conversion whose written files are damaged on purpose.
qsx_add_test(qsx_cli_unit_tests SOURCES cli_units_test.cpp cli_convert_test.cpp LIBS qsxcli)
if(WIN32)
  # CommandLineToArgvW, to check qsx.exe's own splitting against.
  target_link_libraries(qsx_cli_unit_tests PRIVATE shell32)
endif()

# The help, the README's command-line section and the man page made from it agree.
if(NOT WIN32)
  add_test(NAME qsx_cli_docs COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli_docs.sh
    $<TARGET_FILE:qsx> ${CMAKE_SOURCE_DIR}/README.md ${QSX_MAN_PAGE})
  # The README's recipe for a FLAC and MP3 library through ffmpeg and qsx convert -.
  add_test(NAME qsx_cli_pipe_recipe COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli_pipe_recipe.sh
    $<TARGET_FILE:qsx> ${CMAKE_SOURCE_DIR}/README.md)
  # The bash and fish completions offer what each command takes.
  add_test(NAME qsx_cli_completion COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli_completion.sh
    $<TARGET_FILE:qsx> ${QSX_COMPLETION} ${QSX_COMPLETION_FISH})
endif()
