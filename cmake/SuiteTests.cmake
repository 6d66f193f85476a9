# fdi_discover_suite_tests(<target> [TEST_PREFIX <prefix>])
#
# Registers each test of the suite program <target> as a CTest test of its own, running
# `<target> $FDI_SUITE_ARGS --exact NAME` through /bin/sh: the options in FDI_SUITE_ARGS (in
# ctest's environment, split at blanks) go to every test without configuring again. The names
# come from the program's own listing (`--list --format json`), which is read each time the
# program is built, so nothing is listed twice. Labels: `live` or `ignored`; a live test is also `download` when its name starts with
# "sollo_download_" (it runs the context download), else `listener`. An ignored test is reported
# by CTest as skipped; its output, shown by `ctest -V` and `ctest --output-junit`, gives the
# reason. The CLI under test is the suite's: the path it was built with, or ZANDLE_EXECUTABLE
# from ctest's environment.
set(FDI_SUITE_ADD_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/suite_add_tests.cmake")

function(fdi_discover_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX" "")
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake")
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DSUITE=$<TARGET_FILE:${target}>" "-DOUTPUT=${tests_file}"
            "-DTEST_PREFIX=${arg_TEST_PREFIX}" -P "${FDI_SUITE_ADD_TESTS_SCRIPT}"
    BYPRODUCTS "${tests_file}"
    VERBATIM)
  # Until the program is built there is nothing to list; a stand-in test says so.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
       "if(EXISTS \"${tests_file}\")\n"
       "  include(\"${tests_file}\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
