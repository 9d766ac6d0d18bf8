# The application shell: in the process (settings, chooser, main window, menu, About
# box, drop, painting) and end to end (the real program driven from a second process).
if(WIN32)
  qsx_add_test(qsx_app_tests GUI SOURCES app_test.cpp app_gui.cpp ${QSX_RC_FILE} LIBS qsxapp comctl32)
  target_include_directories(qsx_app_tests PRIVATE ${QSX_RC_INCLUDES})

  # At the screen's DPI, three times: scripts/wine-run.sh sets Wine's DPI from
  # QSX_WINE_DPI, and the program reads it to know what to expect.
  qsx_add_test(qsx_app_dpi_tests GUI SOURCES app_dpi_test.cpp app_gui.cpp ${QSX_RC_FILE} LIBS qsxapp comctl32)
  target_include_directories(qsx_app_dpi_tests PRIVATE ${QSX_RC_INCLUDES})
  set_tests_properties(qsx_app_dpi_tests PROPERTIES ENVIRONMENT QSX_WINE_DPI=96)
  foreach(dpi 144 192)
    add_test(NAME qsx_app_dpi_tests_${dpi} COMMAND qsx_app_dpi_tests)
    set_tests_properties(qsx_app_dpi_tests_${dpi} PROPERTIES ENVIRONMENT QSX_WINE_DPI=${dpi} TIMEOUT 600 LABELS gui)
  endforeach()

  # End to end: a console driver plays the user from a second process; the script
  # makes the inputs, and the outputs to compare with by this build's qsx.exe.
  add_executable(qsx_app_e2e_driver app_e2e_driver.cpp)
  target_link_libraries(qsx_app_e2e_driver PRIVATE comctl32 user32 qsx_warnings)
  add_test(NAME qsx_app_e2e COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app_e2e.sh
    $<TARGET_FILE:qsx_app_e2e_driver> $<TARGET_FILE:qsxdnd> $<TARGET_FILE:qsx>)
  set_tests_properties(qsx_app_e2e PROPERTIES TIMEOUT 600 LABELS gui)
endif()

# The application manifests: read back from both programs, and their effect in a
# process carrying the GUI's (the same resource script).
if(WIN32 AND TARGET qsxdnd AND TARGET qsx)
  qsx_add_test(qsx_manifest_tests SOURCES manifest_test.cpp ${QSX_RC_FILE} LIBS comctl32)
  target_include_directories(qsx_manifest_tests PRIVATE ${QSX_RC_INCLUDES})
  add_dependencies(qsx_manifest_tests qsx qsxdnd)
endif()
