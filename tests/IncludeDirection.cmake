# Fails when an include points up the layers. The engine sits below the
# preset reader, the mastering chain and the framework side; the transforms
# and effects below the engine; the online services below the plug-in and
# the editor. ROOT is the source tree.
# Each rule: a folder, then the folders its files must not include.
set(rules
    "engine presets/ mastering/ plugin/ editor/ online/ tools/ audiokit/fx/"
    "audiokit engine/ presets/ mastering/ plugin/ editor/ online/ tools/"
    "presets mastering/ plugin/ editor/ online/ tools/"
    "online plugin/ editor/ tools/")
set(offences "")
foreach(rule IN LISTS rules)
    string(REPLACE " " ";" parts "${rule}")
    list(GET parts 0 folder)
    list(REMOVE_AT parts 0)
    file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS includes)
            foreach(forbidden IN LISTS parts)
                if(line MATCHES "\"${forbidden}")
                    file(RELATIVE_PATH name "${ROOT}" "${source}")
                    string(APPEND offences "${name}: ${line}\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()
if(offences)
    message(FATAL_ERROR "Includes that point up:\n${offences}")
endif()
