# Runs a fuzzer for a bounded time on a fresh copy of the seed
# folders, so the shipped files are never rewritten. Fails when the fuzzer
# finds a crash (its artifacts are kept in ARTIFACTS).
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS} ${ARTIFACTS})
# Files of each seed folder keep a folder prefix, so same-named files of
# different folders do not overwrite each other.
foreach(seed IN LISTS SEEDS)
    if(IS_DIRECTORY ${seed})
        get_filename_component(folder ${seed} NAME)
        file(GLOB seedFiles ${seed}/*.json)
        foreach(seedFile IN LISTS seedFiles)
            get_filename_component(name ${seedFile} NAME)
            configure_file(${seedFile} ${CORPUS}/${folder}_${name} COPYONLY)
        endforeach()
    endif()
endforeach()
execute_process(
    COMMAND ${FUZZER} ${CORPUS} -dict=${DICT} -max_total_time=${SECONDS} -runs=1000000000
            -max_len=65536 -rss_limit_mb=2048 -artifact_prefix=${ARTIFACTS} -print_final_stats=1
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "fuzzer ${FUZZER} failed (${result}); see ${ARTIFACTS}")
endif()
