# The suite's tests under CTest, for a build against the scripted zandle: the registration of
# fdi_discover_suite_tests, its labels, skipped ignored tests, parallel runs, suite options
# given at ctest time, and retries that reach the tests through the environment.
# Run with cmake -DSUITE=... -DSCRIPT=... -DCTEST=... -DWORK=... -P.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# A relative ZANDLE_EXECUTABLE where the build runs must not stop the listing.
set(ENV{ZANDLE_EXECUTABLE} "relative/zandle")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSUITE=${SUITE}" "-DOUTPUT=${WORK}/suite_tests.cmake"
                        -P "${SCRIPT}" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "registration failed: ${errors}")
endif()
unset(ENV{ZANDLE_EXECUTABLE})
file(WRITE "${WORK}/CTestTestfile.cmake" "include(\"${WORK}/suite_tests.cmake\")\n")

set(failures "")
macro(fail what)
  string(APPEND failures "\n${what}")
endmacro()

# The names that `ctest -N` lists with the given arguments, sorted, joined by blanks.
function(listed out)
  execute_process(COMMAND "${CTEST}" --test-dir "${WORK}" -N ${ARGN} OUTPUT_VARIABLE text)
  string(REGEX MATCHALL "Test +#[0-9]+: [a-z_]+" lines "${text}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".*: " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  list(SORT names)
  list(JOIN names " " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

set(listeners listener_emits_init_stale_signoff_status_for_stale_file scan_emits_file_drop_event
              signoff_listener_exits_zero stale_signoff_md_does_not_kill_fresh_live_start)
set(downloads sollo_download_appends_both_pending_when_both_exist
              sollo_download_appends_pending_commune)
set(live ${listeners} ${downloads})
list(SORT live)
set(placeholders wrapper_consume_happy_path wrapper_kind_validation_rejects_rogue_kind
                 wrapper_path_validation_rejects_non_claude_dir wrapper_retains_on_exit_nonzero)
foreach(label live listener download ignored)
  if(label STREQUAL "listener")
    set(expected ${listeners})
  elseif(label STREQUAL "download")
    set(expected ${downloads})
  elseif(label STREQUAL "ignored")
    set(expected ${placeholders})
  else()
    set(expected ${live})
  endif()
  list(JOIN expected " " expected)
  listed(names -L "^${label}$")
  if(NOT names STREQUAL expected)
    fail("-L ${label} listed: ${names}")
  endif()
endforeach()

# Every command runs one test by its exact name, through sh with FDI_SUITE_ARGS before it.
set(expected_script [==[[=[set -f; exec "$0" ${FDI_SUITE_ARGS-} --exact "$1"]=]]==])
file(READ "${WORK}/suite_tests.cmake" registered)
string(REGEX MATCHALL "add_test\\([^\n]*" commands "${registered}")
list(LENGTH commands count)
if(NOT count EQUAL 10)
  fail("registered ${count} tests")
endif()
foreach(command IN LISTS commands)
  if(NOT command MATCHES "^add_test\\(\\[=\\[([a-z_]+)\\]=\\] /bin/sh -c (.+) \\[=\\[([^]]+)\\]=\\] \\[=\\[([a-z_]+)\\]=\\]\\)$"
     OR NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_4 OR NOT CMAKE_MATCH_3 STREQUAL SUITE
     OR NOT CMAKE_MATCH_2 STREQUAL expected_script)
    fail("unexpected command: ${command}")
  endif()
endforeach()

# A whole run side by side: the six pass, the four placeholders are skipped (CTest counts them
# among the passed).
set(ENV{SCRIPTED_ZANDLE_MODE} "correct")
execute_process(COMMAND "${CTEST}" --test-dir "${WORK}" -j 10 --timeout 120
                OUTPUT_VARIABLE run RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT run MATCHES "100% tests passed, 0 tests failed out of 10")
  fail("not all ten passed:\n${run}")
endif()
foreach(name IN LISTS placeholders)
  if(NOT run MATCHES "${name} \\.+\\*\\*\\*Skipped")
    fail("${name} not skipped:\n${run}")
  endif()
endforeach()

# The reason is in the skipped test's output.
execute_process(COMMAND "${CTEST}" --test-dir "${WORK}" -V -R "^wrapper_kind_validation"
                OUTPUT_VARIABLE verbose)
string(FIND "${verbose}"
       "ignored, kind whitelist canonically covered by Plan 02 file_drop_handler_tests::H" at)
if(at EQUAL -1)
  fail("no reason shown:\n${verbose}")
endif()

# FDI_SUITE_ARGS at ctest time reaches the suite, each word an option of its own; unset, the
# same test has neither.
set(ENV{SCRIPTED_ZANDLE_MODE} "correct")
foreach(suite_args IN ITEMS "--report-time  --show-output" "")
  set(ENV{FDI_SUITE_ARGS} "${suite_args}")
  execute_process(COMMAND "${CTEST}" --test-dir "${WORK}" -V -R "^scan_emits_file_drop_event$"
                  --timeout 120 OUTPUT_VARIABLE with_args RESULT_VARIABLE status)
  if(with_args MATCHES "test scan_emits_file_drop_event \\.\\.\\. ok <[0-9]+\\.[0-9]+s>"
     AND with_args MATCHES "successes:")
    set(reached "--report-time  --show-output")
  else()
    set(reached "")
  endif()
  if(NOT status EQUAL 0 OR NOT reached STREQUAL suite_args)
    fail("FDI_SUITE_ARGS=${suite_args}:\n${with_args}")
  endif()
endforeach()
unset(ENV{FDI_SUITE_ARGS})

# A failing CLI fails the tests it fails in, here by label.
set(ENV{SCRIPTED_ZANDLE_MODE} "exit-1")
execute_process(COMMAND "${CTEST}" --test-dir "${WORK}" -L "^download$" -j 2 --timeout 120
                OUTPUT_VARIABLE failing RESULT_VARIABLE status)
if(status EQUAL 0 OR NOT failing MATCHES "0% tests passed, 2 tests failed out of 2")
  fail("not two failed:\n${failing}")
endif()

# A CLI that fails each test's first run: the tests fail, unless retries reach them through the
# environment (FDI_RETRIES, or FDI_SUITE_ARGS), and then each passes as FLAKY.
set(ENV{SCRIPTED_ZANDLE_MODE} "fails-first-try")
foreach(retries IN ITEMS "none" "FDI_RETRIES" "FDI_SUITE_ARGS")
  file(REMOVE_RECURSE "${WORK}/outside")
  file(MAKE_DIRECTORY "${WORK}/outside")
  set(ENV{SCRIPTED_ZANDLE_OUTSIDE} "${WORK}/outside")
  if(retries STREQUAL "FDI_RETRIES")
    set(ENV{FDI_RETRIES} "1")
  elseif(retries STREQUAL "FDI_SUITE_ARGS")
    set(ENV{FDI_SUITE_ARGS} "--retries 1")
  endif()
  execute_process(COMMAND "${CTEST}" --test-dir "${WORK}" -L "^download$" -j 2 --timeout 120 -V
                  OUTPUT_VARIABLE flaky RESULT_VARIABLE status)
  unset(ENV{FDI_RETRIES})
  unset(ENV{FDI_SUITE_ARGS})
  if(retries STREQUAL "none")
    if(status EQUAL 0 OR NOT flaky MATCHES "0% tests passed, 2 tests failed out of 2")
      fail("a flaky CLI without retries did not fail both:\n${flaky}")
    endif()
  elseif(NOT status EQUAL 0 OR NOT flaky MATCHES "100% tests passed, 0 tests failed out of 2"
         OR NOT flaky MATCHES "sollo_download_appends_pending_commune \\.\\.\\. FLAKY \\(passed on try 2 of 2\\)")
    fail("retries through ${retries} did not pass both as FLAKY:\n${flaky}")
  endif()
endforeach()
unset(ENV{SCRIPTED_ZANDLE_OUTSIDE})

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE "${WORK}")
