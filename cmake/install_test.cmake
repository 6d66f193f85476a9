# Installs the build into a prefix of its own and runs the installed suite; then runs a copy of the
# build's suite beside a copy of its reader, and a copy without it, which reads no spool and says
# why. Run with -DBUILD_DIR=<build> -DSUITE=<suite> -DREADER=<reader> -DWORK=<scratch dir>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/tmp")
set(ENV{TMPDIR} "${WORK}/tmp")

function(run_suite what program expected_status)
  execute_process(COMMAND "${program}" ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status STREQUAL expected_status)
    message(FATAL_ERROR "${what} ended with ${status}, not ${expected_status}:\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK}/prefix"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}\n${err}")
endif()
foreach(installed bin/file_drop_integration libexec/file_drop_integration/file_drop_integration
                  libexec/file_drop_integration/fdi_spool_reader
                  libexec/file_drop_integration/zandle)
  if(NOT EXISTS "${WORK}/prefix/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
if(EXISTS "${WORK}/prefix/bin/zandle")
  message(FATAL_ERROR "a zandle was installed on PATH")
endif()
run_suite("the installed suite" "${WORK}/prefix/bin/file_drop_integration" 0)
if(NOT out MATCHES "test result: ok\\. 6 passed")
  message(FATAL_ERROR "the installed suite did not pass its six live tests:\n${out}")
endif()

file(MAKE_DIRECTORY "${WORK}/copy" "${WORK}/alone")
file(COPY "${SUITE}" "${READER}" DESTINATION "${WORK}/copy")
get_filename_component(suite_name "${SUITE}" NAME)
run_suite("the copied suite" "${WORK}/copy/${suite_name}" 0 --exact scan_emits_file_drop_event)

file(COPY "${SUITE}" DESTINATION "${WORK}/alone")
run_suite("the suite copied without its reader" "${WORK}/alone/${suite_name}" 101
          --exact scan_emits_file_drop_event)
if(NOT out MATCHES "the reader could not be started: cannot start \"[^\"]*/alone/fdi_spool_reader\": No such file or directory")
  message(FATAL_ERROR "the suite without its reader did not say why it read no spool:\n${out}")
endif()
file(REMOVE_RECURSE "${WORK}")
