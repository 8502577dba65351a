# Shared part of the libFuzzer targets. Each is a CMake project of its own, configured with clang
# by scripts/run-fuzz-target, so that the main build keeps its compiler; its CMakeLists.txt
# includes this file after project() and adds its target with brisktap_fuzz_target().
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "libFuzzer targets need clang; configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core)

# brisktap_fuzz_target(<name> <source>...): an executable with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, linked against Qt Core.
function(brisktap_fuzz_target name)
    add_executable(${name} ${ARGN})
    set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_compile_options(${name} PRIVATE ${fuzz_flags} -fno-omit-frame-pointer -g -O1)
    target_link_options(${name} PRIVATE ${fuzz_flags})
    target_link_libraries(${name} PRIVATE Qt6::Core)
endfunction()
