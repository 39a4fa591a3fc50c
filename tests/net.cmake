# The duel over the network: two headless runners on 127.0.0.1 play one duel in lockstep.
add_test(NAME net.two_headless_runners
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/net/two_runners.sh $<TARGET_FILE:pojedynek-headless>
          ${CMAKE_SOURCE_DIR}/data)
set_tests_properties(net.two_headless_runners PROPERTIES TIMEOUT 120)
