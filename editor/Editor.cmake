# The plug-in window: editor shell, simple page, factory preset catalogue and
# the dialogs behind their seam. The logo travels with the built-in presets'
# binary data (plugin/CMakeLists.txt).
# Included by plugin/CMakeLists.txt: these sources are compiled with the
# processor that creates the editor, into the plug-in and into the processor
# library the tests link.
set(QUAVEL_EDITOR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AudioDeviceBanner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorDialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorPanel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EffectPanels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuavelTabbedComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoicePanels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FactoryPresetCatalogue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HeldNotesStrip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LiteUI.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PitchView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp)

# The version line and the about box show the project's version.
set_source_files_properties(${QUAVEL_EDITOR_SOURCES} PROPERTIES
    COMPILE_DEFINITIONS "QUAVEL_VERSION_STRING=\"${PROJECT_VERSION}\"")
