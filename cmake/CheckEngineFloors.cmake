# Fails when a file of the engine includes a header from a floor above its own.
#   cmake -DENGINE_DIR=<engine folder> -P CheckEngineFloors.cmake
# The floors, bottom to top: base, link, target, the families (arm, riscv, pic, avr), facade.
# Inside the library every include of the engine names its floor as its first folder, so the
# check reads the include lines and nothing else. A family never includes another family.
if(NOT ENGINE_DIR)
    message(FATAL_ERROR "ENGINE_DIR is not set")
endif()

set(floor_base 0)
set(floor_link 1)
set(floor_target 2)
set(floor_arm 3)
set(floor_riscv 3)
set(floor_pic 3)
set(floor_avr 3)
set(floor_facade 4)
set(floors base link target arm riscv pic avr facade)

set(violations "")
foreach(floor IN LISTS floors)
    file(GLOB_RECURSE sources RELATIVE ${ENGINE_DIR}
        ${ENGINE_DIR}/${floor}/*.h ${ENGINE_DIR}/${floor}/*.cpp)
    foreach(source IN LISTS sources)
        if(source MATCHES "/fuzz/")
            continue()   # the link's fuzz target builds a few link files on their own
        endif()
        file(STRINGS ${ENGINE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
            if(NOT header MATCHES "/")
                # A bare name inside the library is a header of a library below the engine
                # (HID, converter, network); an engine header reached so would hide its floor.
                file(GLOB_RECURSE same_name ${ENGINE_DIR}/*/${header})
                list(FILTER same_name EXCLUDE REGEX "/tests/")
                if(same_name)
                    string(APPEND violations "\n  ${source}: \"${header}\" names no floor")
                endif()
                continue()
            endif()
            string(REGEX MATCH "^[^/]+" target_floor "${header}")
            if(NOT DEFINED floor_${target_floor})
                continue()
            endif()
            if(floor_${target_floor} GREATER floor_${floor})
                string(APPEND violations "\n  ${source}: \"${header}\" is a floor above ${floor}/")
            elseif(floor_${target_floor} EQUAL 3 AND floor_${floor} EQUAL 3
                    AND NOT target_floor STREQUAL floor)
                string(APPEND violations "\n  ${source}: \"${header}\" belongs to another family")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Engine includes that reach up or sideways:${violations}")
endif()
message(STATUS "Engine floors: every include points down")
