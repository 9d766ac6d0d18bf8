# The core: bit streams and the memory bit writers, the encoder, the payload reader,
# WAV headers and sample formats, whole-file conversion, verifying a written file.
qsx_add_test(qsx_core_tests SOURCES bitstream_test.cpp bitstream_packer_test.cpp encoder_test.cpp
  packedsound_test.cpp convertstream_test.cpp formats_test.cpp verify_test.cpp)

# The block encoder and its search kernels against the literal oracles, the kernel x
# threads x block size matrix, and the block pipeline under a watchdog (also run
# under ThreadSanitizer by scripts/checks/tsan.sh).
qsx_add_test(qsx_encoder_extra_tests SOURCES encoder_extra_test.cpp)
