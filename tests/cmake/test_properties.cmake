# Checks, through CTest's own view of the build tree, that suites get the properties their
# CMakeLists give them: every label (so that `ctest -L` selects whole suites) and the time-out (so
# that a hung test fails instead of holding the run), and that no test goes without a label.
#
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<build tree> -P test_properties.cmake

# One case an entry: a pattern of test names (each matching test is checked), the labels those
# tests carry, in order, separated by commas, and their time-out in seconds.
set(cases
  "^NodeGossip\\.|db,network|120"
  "^Network\\.|db,network,scenario|300"
  "^FlowControl\\.|unit|120"
  "^JsInterop\\.|network|120"
  "_fuzz(er)?$|fuzz|120"
)

function(ctest_output out)
  execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} ${ARGN}
    OUTPUT_VARIABLE output RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ctest ${ARGN} failed: ${output}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# The value of the property `name` of test number `index` of `json` ("" when it has none).
function(test_property json index name out)
  set(value "")
  string(JSON count LENGTH "${json}" tests ${index} properties)
  math(EXPR last "${count} - 1")
  foreach(at RANGE ${last})
    string(JSON property GET "${json}" tests ${index} properties ${at} name)
    if(property STREQUAL name)
      string(JSON type TYPE "${json}" tests ${index} properties ${at} value)
      if(type STREQUAL "ARRAY")
        string(JSON length LENGTH "${json}" tests ${index} properties ${at} value)
        math(EXPR last_item "${length} - 1")
        foreach(item RANGE ${last_item})
          string(JSON text GET "${json}" tests ${index} properties ${at} value ${item})
          list(APPEND value "${text}")
        endforeach()
      else()
        string(JSON value GET "${json}" tests ${index} properties ${at} value)
      endif()
    endif()
  endforeach()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 pattern)
  list(GET fields 1 labels)
  list(GET fields 2 timeout)
  string(REPLACE "," ";" labels "${labels}")
  ctest_output(json --show-only=json-v1 -R "${pattern}")
  string(JSON count LENGTH "${json}" tests)
  if(count EQUAL 0)
    message(SEND_ERROR "no test matches ${pattern}")
    continue()
  endif()
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON name GET "${json}" tests ${index} name)
    test_property("${json}" ${index} LABELS found_labels)
    test_property("${json}" ${index} TIMEOUT found_timeout)
    if(NOT found_labels STREQUAL labels)
      message(SEND_ERROR "${name}: labels \"${found_labels}\", expected \"${labels}\"")
    endif()
    if(found_timeout STREQUAL "" OR NOT found_timeout EQUAL timeout)
      message(SEND_ERROR "${name}: time-out \"${found_timeout}\", expected ${timeout}")
    endif()
  endforeach()
endforeach()

# Every test carries some label: the count of all tests and of the tests with any label agree.
ctest_output(all -N)
ctest_output(labelled -N -L .)
string(REGEX MATCH "Total Tests: [0-9]+" all "${all}")
string(REGEX MATCH "Total Tests: [0-9]+" labelled "${labelled}")
if(NOT all STREQUAL labelled)
  message(SEND_ERROR "some tests have no label (${all}, with a label: ${labelled})")
endif()
