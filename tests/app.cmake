# The application shell: in the process (settings, chooser, main window, menu, About
# box, drop, painting) and end to end (the real program driven from a second process).
if(WIN32 AND TARGET qsxapp)
  qsx_add_test(qsx_app_tests GUI SOURCES app_test.cpp app_gui.cpp ${QSX_RC_FILE} LIBS qsxapp comctl32)
  target_include_directories(qsx_app_tests PRIVATE ${QSX_RC_INCLUDES})
endif()

# End to end: a console driver plays the user from a second process; the script makes
# the inputs and the command line's outputs to compare with.
if(WIN32 AND TARGET qsxdnd)
  add_executable(qsx_app_e2e_driver app_e2e_driver.cpp)
  target_link_libraries(qsx_app_e2e_driver PRIVATE comctl32 user32 qsx_warnings)
  if(TARGET qsx)
    set(QSX_E2E_CLI $<TARGET_FILE:qsx>)
  elseif(EXISTS ${CMAKE_SOURCE_DIR}/build/native/bin/qsx)
    set(QSX_E2E_CLI ${CMAKE_SOURCE_DIR}/build/native/bin/qsx)
  endif()
  if(QSX_E2E_CLI)
    add_test(NAME qsx_app_e2e COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app_e2e.sh
      $<TARGET_FILE:qsx_app_e2e_driver> $<TARGET_FILE:qsxdnd> ${QSX_E2E_CLI})
    set_tests_properties(qsx_app_e2e PROPERTIES TIMEOUT 600 LABELS gui)
  endif()
endif()
