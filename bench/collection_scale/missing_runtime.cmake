# Runs a copy of the collection benchmark in a folder without the runtime
# bundle: each measuring side fails to start the runtime, so the program must
# say which side failed, end with a non-zero code and print no ratio line.
#
#   cmake -DPROGRAM=<bench_collection_scale> -DWORK=<scratch folder> -P missing_runtime.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${PROGRAM} DESTINATION ${WORK})
get_filename_component(name ${PROGRAM} NAME)
execute_process(
  COMMAND ${WORK}/${name} --quick
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  TIMEOUT 240
)
message("exit: ${result}\noutput:\n${output}\nerrors:\n${errors}")
file(REMOVE_RECURSE ${WORK})
if(result STREQUAL "0")
  message(FATAL_ERROR "the benchmark exited 0 with a side that cannot run")
endif()
if(output MATCHES "ratio" OR errors MATCHES "ratio")
  message(FATAL_ERROR "the benchmark printed a ratio line with a side that cannot run")
endif()
if(NOT errors MATCHES "collection_scale failed: the [0-9]+-record side failed with exit code 1")
  message(FATAL_ERROR "the benchmark did not say which side failed")
endif()
if(NOT errors MATCHES "no runtime bundle beside the program")
  message(FATAL_ERROR "the failing side did not say why it failed")
endif()
