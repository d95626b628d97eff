# GoogleTest, cross-compiled from the distribution's sources, and the rules
# that turn each unit-test source into a program run under Wine.
set(QD_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QD_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

set(QD_WINE_TEMPLATE ${CMAKE_BINARY_DIR}/../wine/template CACHE PATH "Prepared Wine prefix")
set(QD_PREFIX_ROOT ${CMAKE_BINARY_DIR}/prefixes)
set(QD_WINE_RUN ${CMAKE_SOURCE_DIR}/tests/support/wine-run.sh)
set(QD_UNIT_TIME_LIMIT 120)

# qd_wine_test(NAME PROGRAM [TIME_LIMIT seconds] [ARGS ...])
function(qd_wine_test name program)
    cmake_parse_arguments(arg "" "TIME_LIMIT" "ARGS" ${ARGN})
    if(NOT arg_TIME_LIMIT)
        set(arg_TIME_LIMIT ${QD_UNIT_TIME_LIMIT})
    endif()
    add_test(NAME ${name} COMMAND ${QD_WINE_RUN} ${name} ${program} ${arg_ARGS})
    math(EXPR ctest_limit "${arg_TIME_LIMIT} + 30")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ctest_limit}
        ENVIRONMENT "QD_WINE_TEMPLATE=${QD_WINE_TEMPLATE};QD_PREFIX_ROOT=${QD_PREFIX_ROOT};QD_TEST_TIME_LIMIT=${arg_TIME_LIMIT}")
endfunction()

# qd_add_unit_tests(AREA LIBRARIES...): every tests/unit/AREA/test_*.cpp is one
# GoogleTest program; every tests/unit/AREA/*_c11.c is compiled as strict C11
# to prove that the public headers stand alone.
function(qd_add_unit_tests area)
    set(folder ${CMAKE_SOURCE_DIR}/tests/unit/${area})
    file(GLOB tests CONFIGURE_DEPENDS ${folder}/test_*.cpp)
    file(GLOB c_checks CONFIGURE_DEPENDS ${folder}/*_c11.c)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
    foreach(source IN LISTS tests)
        get_filename_component(stem ${source} NAME_WE)
        set(target unit_${area}_${stem})
        add_executable(${target} ${source} ${support})
        target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
        target_compile_options(${target} PRIVATE ${QD_WARNINGS})
        target_link_libraries(${target} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
        qd_wine_test(${target} $<TARGET_FILE:${target}>)
    endforeach()
    foreach(source IN LISTS c_checks)
        get_filename_component(stem ${source} NAME_WE)
        add_library(c11_${area}_${stem} OBJECT ${source})
        target_include_directories(c11_${area}_${stem} PRIVATE ${CMAKE_SOURCE_DIR}/DrvApi/include)
        target_compile_options(c11_${area}_${stem} PRIVATE -std=c11 -pedantic ${QD_WARNINGS})
        set_target_properties(c11_${area}_${stem} PROPERTIES C_EXTENSIONS OFF)
    endforeach()
endfunction()
