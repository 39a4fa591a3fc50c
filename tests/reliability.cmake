# Reliability: the damaged-data matrix, one test per data file, the runners' refusal of
# malformed arguments and key scripts, and the headless runner's files that cannot be written.
set(RELIABILITY_DIR ${CMAKE_CURRENT_SOURCE_DIR}/reliability)

foreach(data_file back.dat intro.dat life.dat kelmor.dat bluekelm.dat sword.dat beast.dat
                  badboy.dat sky.dat window.dat fontn.fnt fontb.fnt)
  add_test(NAME reliability.damage.${data_file}
    COMMAND bash ${RELIABILITY_DIR}/damage_matrix.sh $<TARGET_FILE:pojedynek-headless>
            ${CMAKE_SOURCE_DIR}/data ${RELIABILITY_DIR}/damage_matrix.txt ${data_file})
endforeach()

if(TARGET duelsim)
  add_test(NAME reliability.runner_input
    COMMAND bash ${RELIABILITY_DIR}/runner_input.sh $<TARGET_FILE:pojedynek-headless>
            $<TARGET_FILE:duelsim> ${RELIABILITY_DIR}/runner_input.txt)
endif()

add_test(NAME reliability.write_failures
  COMMAND bash ${RELIABILITY_DIR}/write_failures.sh $<TARGET_FILE:pojedynek-headless>
          ${CMAKE_SOURCE_DIR}/data ${CMAKE_SOURCE_DIR}/tests/scenarios/start_clean_run.keys
          ${RELIABILITY_DIR}/write_failures.txt)
