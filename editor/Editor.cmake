# The plug-in window: editor shell, simple page, factory preset catalogue,
# the dialogs behind their seam, and the logo carried in the binary.
# Included by plugin/CMakeLists.txt: these sources are compiled with the
# processor that creates the editor, into the plug-in and into the processor
# library the tests link.
set(QUAVEL_EDITOR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EditorDialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FactoryPresetCatalogue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LiteUI.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp)

# The logo, drawn by resources/images/make_logo.py.
juce_add_binary_data(quavel_editor_images
    HEADER_NAME QuavelImages.h
    NAMESPACE QuavelImages
    SOURCES ${PROJECT_SOURCE_DIR}/resources/images/logo.png)
