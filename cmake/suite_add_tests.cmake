# Writes OUTPUT, a CTest file with one test per test that the suite program SUITE lists; see
# fdi_discover_suite_tests. Run with cmake -P after each build of the program.
cmake_minimum_required(VERSION 3.25)
foreach(variable SUITE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "suite_add_tests.cmake needs -D${variable}=...")
  endif()
endforeach()

# The listing does not depend on the CLI under test, and a relative ZANDLE_EXECUTABLE in the
# builder's environment would stop it.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env --unset=ZANDLE_EXECUTABLE "${SUITE}" --list --format json
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SUITE} --list --format json failed (${status}):\n${errors}")
endif()

# A bracket argument that no test name or reason can close.
function(bracket text out)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# Each test runs through sh, so that FDI_SUITE_ARGS in ctest's environment adds suite options to
# every test at run time: split at blanks, never expanded as file names.
set(run_with_suite_args [=[set -f; exec "$0" ${FDI_SUITE_ARGS-} --exact "$1"]=])
bracket("${run_with_suite_args}" shell_script)

set(whole_listing "${listing}")
set(script "# Generated from the listing of ${SUITE}.\n")
set(count 0)
# One JSON object per line; the lines are taken one at a time, since a reason may hold a ";".
while(NOT listing STREQUAL "")
  string(FIND "${listing}" "\n" end)
  if(end EQUAL -1)
    set(line "${listing}")
    set(listing "")
  else()
    string(SUBSTRING "${listing}" 0 ${end} line)
    math(EXPR rest "${end} + 1")
    string(SUBSTRING "${listing}" ${rest} -1 listing)
  endif()
  if(line STREQUAL "")
    continue()
  endif()
  string(JSON event GET "${line}" event)
  if(NOT event STREQUAL "discovered")
    continue()
  endif()
  string(JSON name GET "${line}" name)
  string(JSON is_ignored GET "${line}" ignore)
  bracket("${TEST_PREFIX}${name}" test)
  bracket("${name}" exact)
  bracket("${SUITE}" program)
  string(APPEND script "add_test(${test} /bin/sh -c ${shell_script} ${program} ${exact})\n")
  if(is_ignored)
    # The harness reports it "ignored" with its reason and exits 0; CTest counts it skipped.
    string(APPEND script "set_tests_properties(${test} PROPERTIES LABELS ignored "
                         "SKIP_REGULAR_EXPRESSION [==[ \\.\\.\\. ignored]==])\n")
  else()
    if(name MATCHES "^sollo_download_")
      set(kind download)
    else()
      set(kind listener)
    endif()
    # A name that no longer selects a test runs nothing; that must not pass.
    string(APPEND script "set_tests_properties(${test} PROPERTIES LABELS \"live;${kind}\" "
                         "FAIL_REGULAR_EXPRESSION [==[running 0 tests]==])\n")
  endif()
  math(EXPR count "${count} + 1")
endwhile()
if(count EQUAL 0)
  message(FATAL_ERROR "${SUITE} --list --format json listed no test:\n${whole_listing}")
endif()
file(WRITE "${OUTPUT}" "${script}")
