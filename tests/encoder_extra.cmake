# The block encoder and its search kernels against the literal oracles.
qsx_add_test(qsx_encoder_extra_tests SOURCES encoder_extra_test.cpp)
