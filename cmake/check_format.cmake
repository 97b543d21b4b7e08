# Fails when a C++ file that git tracks differs from what clang-format makes of
# it with the repository's .clang-format, and names each such file.
#
#   cmake -DCLANG_FORMAT=<clang-format> -DGIT=<git> -DSOURCE=<checkout> -P check_format.cmake
execute_process(
  COMMAND ${GIT} ls-files -- *.cpp *.h
  WORKING_DIRECTORY ${SOURCE}
  OUTPUT_VARIABLE listed
  ERROR_VARIABLE listing_error
  RESULT_VARIABLE listing_result
)
if(NOT listing_result EQUAL 0)
  message(FATAL_ERROR "git cannot list the tracked files of ${SOURCE}: ${listing_error}")
endif()
string(REPLACE "\n" ";" listed "${listed}")
set(files)
foreach(file ${listed})
  # A tracked file deleted in the checkout has nothing to check.
  if(EXISTS ${SOURCE}/${file})
    list(APPEND files ${file})
  endif()
endforeach()
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "git lists no C++ files in ${SOURCE}")
endif()

execute_process(
  COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
  WORKING_DIRECTORY ${SOURCE}
  ERROR_VARIABLE findings
  RESULT_VARIABLE result
)
if(NOT result EQUAL 0)
  string(REGEX MATCHALL "[^\n]+: error: code should be clang-formatted" lines "${findings}")
  set(drifted)
  foreach(line ${lines})
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error: code should be clang-formatted$" "" file "${line}")
    list(APPEND drifted ${file})
  endforeach()
  list(REMOVE_DUPLICATES drifted)
  list(LENGTH drifted drifted_count)
  string(REPLACE ";" "\n  " drifted "${drifted}")
  message("${findings}")
  message(FATAL_ERROR "${drifted_count} of ${count} C++ files differ from .clang-format (clang-format -i fixes them):\n  ${drifted}")
endif()
message(STATUS "${count} C++ files match .clang-format")
