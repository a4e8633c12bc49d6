# Read when configuring (the icon sizes) and by the install script when
# installing (where the layout puts each kind of file, stripping, the list
# for uninstalling).

set(QUAVEL_ICON_SIZES 16 22 24 32 48 64 128 256)

# Sets QUAVEL_VST3_DIR, QUAVEL_LV2_DIR, QUAVEL_BIN_DIR and QUAVEL_DATA_DIR,
# relative to CMAKE_INSTALL_PREFIX, for QUAVEL_INSTALL_LAYOUT.
macro(quavel_install_dirs)
    if(NOT DEFINED QUAVEL_INSTALL_LAYOUT OR QUAVEL_INSTALL_LAYOUT STREQUAL "")
        set(QUAVEL_INSTALL_LAYOUT system)
    endif()
    if(QUAVEL_INSTALL_LAYOUT STREQUAL "system")
        set(QUAVEL_VST3_DIR lib/vst3)
        set(QUAVEL_LV2_DIR lib/lv2)
        set(QUAVEL_BIN_DIR bin)
        set(QUAVEL_DATA_DIR share)
    elseif(QUAVEL_INSTALL_LAYOUT STREQUAL "user")
        set(QUAVEL_VST3_DIR .vst3)
        set(QUAVEL_LV2_DIR .lv2)
        set(QUAVEL_BIN_DIR .local/bin)
        set(QUAVEL_DATA_DIR .local/share)
    else()
        message(FATAL_ERROR "QUAVEL_INSTALL_LAYOUT must be system or user, not '${QUAVEL_INSTALL_LAYOUT}'")
    endif()
    if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
        message(FATAL_ERROR "the install prefix must be an absolute path, not '${CMAKE_INSTALL_PREFIX}'")
    endif()
endmacro()

# The ELF files among the installed ones.
function(quavel_installed_binaries out)
    set(binaries)
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        set(path "$ENV{DESTDIR}${file}")
        if(NOT IS_SYMLINK "${path}" AND EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
            file(READ "${path}" magic LIMIT 4 HEX)
            if(magic STREQUAL "7f454c46")
                list(APPEND binaries "${path}")
            endif()
        endif()
    endforeach()
    set(${out} ${binaries} PARENT_SCOPE)
endfunction()

# Strips the installed binaries when the install asks for it (the package
# does), and writes the uninstall list to QUAVEL_INSTALL_MANIFEST when given:
# the installed files and the folders that are Quavel's alone, merged with an
# earlier list for the same place so a reinstall forgets nothing.
function(quavel_install_finish)
    if(CMAKE_INSTALL_DO_STRIP)
        quavel_installed_binaries(binaries)
        foreach(binary IN LISTS binaries)
            execute_process(COMMAND "${QUAVEL_STRIP}" --strip-unneeded --remove-section=.comment
                                    --remove-section=.note "${binary}"
                            RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "cannot strip ${binary}")
            endif()
        endforeach()
    endif()

    if(NOT QUAVEL_INSTALL_MANIFEST)
        return()
    endif()
    set(root "${CMAKE_INSTALL_PREFIX}")
    set(files ${CMAKE_INSTALL_MANIFEST_FILES})
    set(dirs "${root}/${QUAVEL_VST3_DIR}/Quavel.vst3" "${root}/${QUAVEL_LV2_DIR}/Quavel.lv2"
             "${root}/${QUAVEL_DATA_DIR}/quavel" "${root}/${QUAVEL_DATA_DIR}/doc/quavel")
    if(EXISTS "${QUAVEL_INSTALL_MANIFEST}")
        include("${QUAVEL_INSTALL_MANIFEST}")
        if(QUAVEL_UNINSTALL_DESTDIR STREQUAL "$ENV{DESTDIR}")
            list(APPEND files ${QUAVEL_UNINSTALL_FILES})
            list(APPEND dirs ${QUAVEL_UNINSTALL_DIRS})
        endif()
    endif()
    list(REMOVE_DUPLICATES files)
    list(REMOVE_DUPLICATES dirs)
    list(SORT files)
    string(REPLACE ";" "]==]\n    [==[" files "${files}")
    string(REPLACE ";" "]==]\n    [==[" dirs "${dirs}")
    file(WRITE "${QUAVEL_INSTALL_MANIFEST}"
         "# Written by the Quavel install; read by cmake/QuavelUninstall.cmake.\n"
         "set(QUAVEL_UNINSTALL_DESTDIR [==[$ENV{DESTDIR}]==])\n"
         "set(QUAVEL_UNINSTALL_FILES\n    [==[${files}]==])\n"
         "set(QUAVEL_UNINSTALL_DIRS\n    [==[${dirs}]==])\n")
endfunction()
