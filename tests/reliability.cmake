# Reliability: the damaged-data matrix, one test per data file, the runners' refusal of
# malformed arguments and key scripts, and the files that the programs cannot write.
set(RELIABILITY_DIR ${CMAKE_CURRENT_SOURCE_DIR}/reliability)

# The files are those of the manifest; a matrix row of any other file would never run. "sheets"
# stands for the four sprite sheets that share their rows (damage_matrix.sh writes them out).
include(${CMAKE_SOURCE_DIR}/cmake/data_manifest.cmake)
read_data_manifest(${CMAKE_SOURCE_DIR}/src/flow/data_manifest.inc DATA_FILE_NAMES DATA_FILE_SUMS)
file(STRINGS ${RELIABILITY_DIR}/damage_matrix.txt matrix_rows REGEX "^[^# ]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RELIABILITY_DIR}/damage_matrix.txt)
foreach(row IN LISTS matrix_rows)
  string(REGEX MATCH "^[^ ]+" matrix_file "${row}")
  if(NOT matrix_file IN_LIST DATA_FILE_NAMES AND NOT matrix_file STREQUAL "sheets")
    message(FATAL_ERROR "damage_matrix.txt: '${matrix_file}' is not a data file of the manifest")
  endif()
endforeach()

foreach(data_file IN LISTS DATA_FILE_NAMES)
  add_test(NAME reliability.damage.${data_file}
    COMMAND bash ${RELIABILITY_DIR}/damage_matrix.sh $<TARGET_FILE:pojedynek-headless>
            ${CMAKE_SOURCE_DIR}/data ${RELIABILITY_DIR}/damage_matrix.txt ${data_file})
  set_tests_properties(reliability.damage.${data_file} PROPERTIES TIMEOUT 240)
endforeach()

if(TARGET duelsim)
  # The window program's rows run when it is built (with SDL); it needs no display for them.
  set(runner_input_window "")
  if(TARGET pojedynek_window_host)
    set(runner_input_window $<TARGET_FILE:pojedynek>)
  endif()
  if(TARGET pojedynek_window_host)
    add_test(NAME reliability.window_no_display
      COMMAND bash ${RELIABILITY_DIR}/window_no_display.sh $<TARGET_FILE:pojedynek>
              ${CMAKE_SOURCE_DIR}/data)
    # no-sanitize: under LeakSanitizer SDL's video start-up leaves a block of libdbus behind at
    # exit, none of ours (as in the window tests).
    set_tests_properties(reliability.window_no_display PROPERTIES TIMEOUT 60 LABELS no-sanitize)
  endif()
  add_test(NAME reliability.runner_input
    COMMAND bash ${RELIABILITY_DIR}/runner_input.sh $<TARGET_FILE:pojedynek-headless>
            $<TARGET_FILE:duelsim> ${RELIABILITY_DIR}/runner_input.txt ${runner_input_window})
  set_tests_properties(reliability.runner_input PROPERTIES TIMEOUT 120)
endif()

add_test(NAME reliability.write_failures
  COMMAND bash ${RELIABILITY_DIR}/write_failures.sh $<TARGET_FILE:pojedynek-headless>
          ${CMAKE_SOURCE_DIR}/data ${CMAKE_SOURCE_DIR}/tests/scenarios/start_clean_run.keys
          ${RELIABILITY_DIR}/write_failures.txt $<TARGET_FILE:duelsim>
          ${CMAKE_SOURCE_DIR}/tests/duelsim/computer_duel.script
          $<TARGET_FILE:pojedynek-assets>)
set_tests_properties(reliability.write_failures PROPERTIES TIMEOUT 120)

# A recording cut short ends by itself without --until, as the same recording closed 10 s after
# its last input does; with --until it stops there.
add_test(NAME reliability.cut_recording
  COMMAND bash ${RELIABILITY_DIR}/cut_recording.sh $<TARGET_FILE:pojedynek-headless>
          ${CMAKE_SOURCE_DIR}/data)
set_tests_properties(reliability.cut_recording PROPERTIES TIMEOUT 60)
