# libFuzzer target on the host-state path through a running engine. The
# engine, reader and analysis sources are compiled into the fuzzer so they
# carry its coverage instrumentation. Included from the presets tests when
# QUAVEL_FUZZ is on with clang; expects QUAVEL_FUZZ_FLAGS.
file(GLOB_RECURSE QUAVEL_FUZZ_ENGINE_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/engine/core/*.cpp
    ${PROJECT_SOURCE_DIR}/engine/synthesis/*.cpp
    ${PROJECT_SOURCE_DIR}/engine/effects/*.cpp
    ${PROJECT_SOURCE_DIR}/engine/tables/*.cpp)
file(GLOB QUAVEL_FUZZ_PRESET_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/presets/*.cpp)
add_executable(quavel-fuzz-state
    ${CMAKE_CURRENT_LIST_DIR}/StateFuzzer.cpp
    ${PROJECT_SOURCE_DIR}/engine/EngineConfig.cpp
    ${QUAVEL_FUZZ_ENGINE_SOURCES}
    ${QUAVEL_FUZZ_PRESET_SOURCES}
    ${PROJECT_SOURCE_DIR}/engine/SettingsDefaults.cpp)
target_include_directories(quavel-fuzz-state PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(quavel-fuzz-state PRIVATE quavel_audiokit_dsp cjson nlohmann_json::nlohmann_json)
target_compile_options(quavel-fuzz-state PRIVATE ${QUAVEL_WARNINGS} ${QUAVEL_FUZZ_FLAGS})
target_link_options(quavel-fuzz-state PRIVATE ${QUAVEL_FUZZ_FLAGS})

add_test(NAME quavel-fuzz-state
    COMMAND ${CMAKE_COMMAND}
        -DFUZZER=$<TARGET_FILE:quavel-fuzz-state>
        -DCORPUS=${CMAKE_CURRENT_BINARY_DIR}/fuzz-state-corpus
        -DSEEDS=${PROJECT_SOURCE_DIR}/resources/presets$<SEMICOLON>${PROJECT_SOURCE_DIR}/resources/builtin
        -DDICT=${CMAKE_CURRENT_LIST_DIR}/preset.dict
        -DSECONDS=${QUAVEL_FUZZ_SECONDS}
        -DARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/fuzz-state-artifacts/
        -P ${CMAKE_CURRENT_LIST_DIR}/RunFuzzer.cmake)
set_tests_properties(quavel-fuzz-state PROPERTIES TIMEOUT 600 LABELS fuzz)
