# One static library holding the framework modules that the tools and the
# tests need (the plug-in target compiles its own copy with its plug-in
# settings). Includes plug-in hosting for VST3 and LV2 so tests can load the
# built bundles as a host does.
add_library(quavel_juce STATIC)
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
# Consumers see the module headers and the definitions the modules were built with.
target_include_directories(quavel_juce INTERFACE $<TARGET_PROPERTY:quavel_juce,INCLUDE_DIRECTORIES>)
target_compile_options(quavel_juce PRIVATE -w)
set_target_properties(quavel_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
