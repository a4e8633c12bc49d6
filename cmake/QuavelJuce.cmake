# One static library holding the framework modules that the tools and the
# tests need (the plug-in target compiles its own copy with its plug-in
# settings). Includes plug-in hosting for VST3 and LV2 so tests can load the
# built bundles as a host does.
#
# QUAVEL_JUCE_MINIMAL builds only the modules the engine host needs (core,
# events, data structures, audio basics, dsp): the ThreadSanitizer tree uses
# it so that its framework library builds quickly.
option(QUAVEL_JUCE_MINIMAL "Framework library with only the engine host's modules (sanitizer trees)" OFF)

add_library(quavel_juce STATIC)
if(QUAVEL_JUCE_MINIMAL)
    target_link_libraries(quavel_juce
        PRIVATE
            juce::juce_core
            juce::juce_events
            juce::juce_data_structures
            juce::juce_audio_basics
            juce::juce_dsp
        PUBLIC
            juce::juce_recommended_config_flags)
    target_compile_definitions(quavel_juce
        PUBLIC
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_STANDALONE_APPLICATION=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_MODAL_LOOPS_PERMITTED=1)
else()
    target_link_libraries(quavel_juce
        PRIVATE
            juce::juce_audio_utils
            juce::juce_audio_processors
            juce::juce_audio_formats
            juce::juce_dsp
        PUBLIC
            juce::juce_recommended_config_flags
            juce::juce_recommended_lto_flags)
    target_compile_definitions(quavel_juce
        PUBLIC
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=1
            JUCE_PLUGINHOST_VST3=1
            JUCE_PLUGINHOST_LV2=1
            JUCE_STANDALONE_APPLICATION=0
            JUCE_USE_FLAC=1
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_MODAL_LOOPS_PERMITTED=1
            JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
endif()
# Consumers see the module headers (as system headers, so our warnings stay
# on our code) and the definitions the modules were built with.
target_include_directories(quavel_juce SYSTEM INTERFACE $<TARGET_PROPERTY:quavel_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(quavel_juce INTERFACE $<TARGET_PROPERTY:quavel_juce,COMPILE_DEFINITIONS>)
# The framework copy for tools and tests is built lightly optimised and
# without debug information: it is the largest part of a clean build, and
# what runs hot in those programs is our own code.
target_compile_options(quavel_juce PRIVATE -w -O1 -g0)

# Debian's framework modules use the system codecs, image libraries and curl instead of
# bundled copies: consumers link them.
pkg_check_modules(QUAVEL_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libcurl libpng libjpeg)
target_link_libraries(quavel_juce INTERFACE PkgConfig::QUAVEL_JUCE_SYSTEM_LIBS)
set_target_properties(quavel_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
