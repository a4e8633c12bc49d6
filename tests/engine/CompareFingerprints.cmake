# Runs the engine fingerprint program built with baseline copies only
# (BASELINE) and with the AVX2 copies (WIDE) and fails unless both finish and
# print the same lines.
foreach(variant BASELINE WIDE)
    execute_process(COMMAND ${${variant}} RESULT_VARIABLE rc OUTPUT_VARIABLE out_${variant}
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${${variant}} failed (${rc}): ${err}")
    endif()
endforeach()
if(NOT out_BASELINE STREQUAL out_WIDE)
    message(FATAL_ERROR "The copies differ.\nBaseline only:\n${out_BASELINE}\nWith AVX2 copies:\n${out_WIDE}")
endif()
message(STATUS "Same samples from both copies:\n${out_WIDE}")
