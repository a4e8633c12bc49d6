# Removes what a Quavel install put in place, from the list that install
# wrote (QUAVEL_INSTALL_MANIFEST): each listed file, then the folders that
# are Quavel's alone (the bundles, share/quavel, share/doc/quavel) once
# empty. Nothing else is touched: a file someone added inside one of those
# folders keeps it, and the folder, in place.
#
#   cmake -DQUAVEL_INSTALL_MANIFEST=build/installed-usr-local.cmake -P cmake/QuavelUninstall.cmake
if(NOT QUAVEL_INSTALL_MANIFEST)
    message(FATAL_ERROR "QUAVEL_INSTALL_MANIFEST is not set")
endif()
if(NOT EXISTS "${QUAVEL_INSTALL_MANIFEST}")
    message(FATAL_ERROR "nothing to uninstall: no install list ${QUAVEL_INSTALL_MANIFEST} "
                        "(install with the same PREFIX and DESTDIR first)")
endif()
include("${QUAVEL_INSTALL_MANIFEST}")

set(missing 0)
foreach(file IN LISTS QUAVEL_UNINSTALL_FILES)
    set(path "${QUAVEL_UNINSTALL_DESTDIR}${file}")
    if(IS_SYMLINK "${path}" OR (EXISTS "${path}" AND NOT IS_DIRECTORY "${path}"))
        message(STATUS "Removing: ${path}")
        file(REMOVE "${path}")
    elseif(NOT EXISTS "${path}")
        math(EXPR missing "${missing} + 1")
    endif()
endforeach()
if(missing GREATER 0)
    message(STATUS "${missing} listed files were already gone")
endif()

# Empty folders go deepest first, so a folder emptied by removing its
# children goes too.
foreach(owned IN LISTS QUAVEL_UNINSTALL_DIRS)
    set(owned "${QUAVEL_UNINSTALL_DESTDIR}${owned}")
    if(NOT IS_DIRECTORY "${owned}" OR IS_SYMLINK "${owned}")
        continue()
    endif()
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${owned}/*")
    set(folders)
    foreach(entry IN LISTS entries)
        if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
            list(APPEND folders "${entry}")
        endif()
    endforeach()
    list(SORT folders ORDER DESCENDING)
    list(APPEND folders "${owned}")
    foreach(folder IN LISTS folders)
        file(GLOB children LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
        if(children STREQUAL "")
            file(REMOVE_RECURSE "${folder}")
        endif()
    endforeach()
endforeach()
file(REMOVE "${QUAVEL_INSTALL_MANIFEST}")
