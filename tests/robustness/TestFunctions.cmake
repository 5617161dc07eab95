# Writes OUTPUT, a CTest file with one test PREFIXname for each test function of the Qt Test program
# PROGRAM, as `PROGRAM -functions` lists them, each run alone with its TIMEOUT on the offscreen platform.
# Run after every build of the program, so that a new test function is never left out.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} -functions
                OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${result}): ${listed}${errors}")
endif()
string(REPLACE "\n" ";" lines "${listed}")
set(tests "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    set(name "${PREFIX}${CMAKE_MATCH_1}")
    string(APPEND tests "add_test([=[${name}]=] [=[${PROGRAM}]=] ${CMAKE_MATCH_1})\n"
                        "set_tests_properties([=[${name}]=] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen "
                        "TIMEOUT ${TIMEOUT})\n")
  endif()
endforeach()
if(tests STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} -functions lists no test function: ${listed}")
endif()
file(WRITE "${OUTPUT}" "${tests}")
