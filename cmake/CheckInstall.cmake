# cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
#
# Installs the build into an empty folder and fails unless exactly the files
# that an author needs arrive there: the DLL, its import library, the two
# hosts and the two public headers.
cmake_minimum_required(VERSION 3.25)
foreach(variable IN ITEMS BUILD_DIR PREFIX)
    if(NOT ${variable})
        message(FATAL_ERROR "CheckInstall: ${variable} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "CheckInstall: cmake --install failed (${result})")
endif()

set(expected bin/VAREZEZI.EXE bin/ZEDAZEZ.EXE bin/ZUDADAZ.dll include/ZUDADAZ.h include/ZUDADAZUmd.h
    lib/libZUDADAZ.dll.a)
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "CheckInstall: installed\n  ${installed}\nexpected\n  ${expected}")
endif()
message(STATUS "CheckInstall: ${installed}")
