# Reliability: the damaged-data matrix, one test per data file, and the runners' refusal of
# malformed arguments and key scripts.
set(RELIABILITY_DIR ${CMAKE_CURRENT_SOURCE_DIR}/reliability)

foreach(data_file back.dat intro.dat life.dat kelmor.dat bluekelm.dat sword.dat beast.dat
                  badboy.dat sky.dat window.dat fontn.fnt fontb.fnt)
  add_test(NAME reliability.damage.${data_file}
    COMMAND bash ${RELIABILITY_DIR}/damage_matrix.sh $<TARGET_FILE:pojedynek-headless>
            ${CMAKE_SOURCE_DIR}/data ${RELIABILITY_DIR}/damage_matrix.txt ${data_file})
  set_tests_properties(reliability.damage.${data_file} PROPERTIES TIMEOUT 240)
endforeach()

if(TARGET duelsim)
  add_test(NAME reliability.runner_input
    COMMAND bash ${RELIABILITY_DIR}/runner_input.sh $<TARGET_FILE:pojedynek-headless>
            $<TARGET_FILE:duelsim> ${RELIABILITY_DIR}/runner_input.txt)
  set_tests_properties(reliability.runner_input PROPERTIES TIMEOUT 120)
endif()
