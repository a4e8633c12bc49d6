# Runs the preset fuzzer for a bounded time on a fresh copy of the seed
# folders, so the shipped files are never rewritten. Fails when the fuzzer
# finds a crash (its artifacts are kept in ARTIFACTS).
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS} ${ARTIFACTS})
foreach(seed IN LISTS SEEDS)
    if(IS_DIRECTORY ${seed})
        file(GLOB seedFiles ${seed}/*.json)
        if(seedFiles)
            file(COPY ${seedFiles} DESTINATION ${CORPUS})
        endif()
    endif()
endforeach()
execute_process(
    COMMAND ${FUZZER} ${CORPUS} -dict=${DICT} -max_total_time=${SECONDS} -runs=1000000000
            -max_len=65536 -rss_limit_mb=2048 -artifact_prefix=${ARTIFACTS} -print_final_stats=1
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "preset fuzzer failed (${result}); see ${ARTIFACTS}")
endif()
