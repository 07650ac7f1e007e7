# The fuzz build: every library and target of the tree is instrumented for
# libFuzzer's coverage, AddressSanitizer and UndefinedBehaviorSanitizer; the
# fuzz targets themselves link libFuzzer's main (fuzz/CMakeLists.txt).
# Undefined behaviour stops the run, so a report is never lost in the log.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TRELVANO_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++ "
                      "-DCMAKE_C_COMPILER=clang")
endif()
add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
