# cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -P check_power_module_image_option.cmake
# Configures the power plug-in's folder with -DBRISKTAP_POWER_MODULE_IMAGE naming a file that does
# not exist: configuration must stop, naming the option and the path and saying what to give.
set(missing ${WORK_DIR}/no-such-folder/pm_enc)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND}
        -S ${CMAKE_CURRENT_LIST_DIR}/power_module_image_probe -B ${WORK_DIR}/build
        -DBRISKTAP_SOURCE_DIR=${SOURCE_DIR} -DBRISKTAP_POWER_MODULE_IMAGE=${missing}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE ${WORK_DIR})
if(result EQUAL 0)
    message(FATAL_ERROR "configuring with a missing image went on:\n${output}")
endif()
# CMake wraps and indents the message: compared with every run of white space as one space.
string(REGEX REPLACE "[ \t\n]+" " " output "${output}")
foreach(line
        "BRISKTAP_POWER_MODULE_IMAGE names no file: ${missing}"
        "Give the path of the power module's firmware image (the container file), or leave BRISKTAP_POWER_MODULE_IMAGE empty to build the power plug-in without one.")
    string(FIND "${output}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "configuring with a missing image did not say \"${line}\":\n${output}")
    endif()
endforeach()
message(STATUS "A missing power module image stops configuration: ${missing}")
