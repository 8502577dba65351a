# Project-wide build settings and helpers.

option(BRISKTAP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(BRISKTAP_WERROR "Treat compiler warnings as errors" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)
if(BRISKTAP_WERROR)
    add_compile_options(-Werror)
endif()

if(BRISKTAP_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

set(BRISKTAP_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")

# The top folder a directory belongs to ("engine" for engine/tests): every test carries it as its
# CTest label, so `ctest -L engine` runs that folder's tests.
function(brisktap_top_folder out)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" top "${relative}")
    set(${out} ${top} PARENT_SCOPE)
endfunction()

# brisktap_add_qtest(tst_<behaviour> SOURCES <files...> [LIBS <targets...>] [LABELS <top folder>]
#                    [TIMEOUT <s>])
# Builds one Qt Test executable and registers it with CTest under its name, labelled with its top
# folder (a LABELS argument, when given, must say the same). The shared test helpers
# (testsupport/) are linked in.
function(brisktap_add_qtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT name MATCHES "^tst_[A-Za-z0-9_]+$")
        message(FATAL_ERROR "Qt tests are named tst_<behaviour>: ${name}")
    endif()
    brisktap_top_folder(label)
    if(ARG_LABELS AND NOT ARG_LABELS STREQUAL label)
        message(FATAL_ERROR "${name}: LABELS must be the top folder '${label}', not '${ARG_LABELS}'")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test brisktap-testsupport ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${BRISKTAP_TEST_ENV}"
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${label}")
endfunction()

# brisktap_embed_file_version(<target>)
# Puts the text "BRISKTAP_FILE_VERSION=<major>.<minor>.<patch>.<tweak>" into the target's binary;
# UtilsMisc::GetFileVersion reads it back from the file.
function(brisktap_embed_file_version target)
    set(v "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
    foreach(part PATCH TWEAK)
        if("${PROJECT_VERSION_${part}}" STREQUAL "")
            string(APPEND v ".0")
        else()
            string(APPEND v ".${PROJECT_VERSION_${part}}")
        endif()
    endforeach()
    string(MAKE_C_IDENTIFIER "${target}" id)
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_fileversion.c")
    file(CONFIGURE OUTPUT "${file}" CONTENT
        "/* Generated: the file version that UtilsMisc::GetFileVersion finds in this binary. */\n__attribute__((used)) const char brisktap_file_version_${id}[] = \"BRISKTAP_FILE_VERSION=${v}\";\n")
    target_sources(${target} PRIVATE "${file}")
endfunction()
