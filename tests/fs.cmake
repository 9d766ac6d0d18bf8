# The file-system layer and its UTF-8 <-> UTF-16 conversion, natively and under Wine.
qsx_add_test(qsx_fs_tests SOURCES fs_test.cpp LIBS qsxfs)
