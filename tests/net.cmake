# The duel over the network: two headless runners on 127.0.0.1 play one duel in lockstep.
add_test(NAME net.two_headless_runners
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/net/two_runners.sh $<TARGET_FILE:pojedynek-headless>
          ${CMAKE_SOURCE_DIR}/data)
set_tests_properties(net.two_headless_runners PROPERTIES TIMEOUT 120)

# The duel on a bad network and against bad peers: latency, jitter, a stall, a cut, silence,
# garbage, stray clients and other data files, one row of net/faults.txt a case, through
# net/proxy.py where the network is the fault.
add_test(NAME net.faults
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/net/faults.sh $<TARGET_FILE:pojedynek-headless>
          ${CMAKE_SOURCE_DIR}/data ${Python3_EXECUTABLE})
set_tests_properties(net.faults PROPERTIES TIMEOUT 240)

# Through the relay (relay/, Node.js): two headless runners meet by a room's code and a third
# watches their duel from a while after its start (net/proxy.py holds the duel there until the
# watcher is in); all three show the same pictures.
find_program(POJEDYNEK_NODE node)
if(POJEDYNEK_NODE)
  add_test(NAME net.relay_runners
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/net/relay_runners.sh $<TARGET_FILE:pojedynek-headless>
            ${CMAKE_SOURCE_DIR}/data ${POJEDYNEK_NODE} ${CMAKE_SOURCE_DIR}/relay/main.mjs
            ${Python3_EXECUTABLE})
  set_tests_properties(net.relay_runners PROPERTIES TIMEOUT 120)
endif()

# Through HAProxy in front of three relays (scripts/relay_cluster.mjs with Redis): a duel meets
# by the code's letter and a late watcher follows it; a relay killed mid-duel ends its own duel
# only. Skipped without haproxy or redis-server.
find_program(POJEDYNEK_HAPROXY haproxy PATHS /usr/sbin /sbin)
find_program(POJEDYNEK_REDIS redis-server)
if(POJEDYNEK_NODE AND POJEDYNEK_HAPROXY AND POJEDYNEK_REDIS)
  add_test(NAME net.cluster_runners
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/net/cluster_runners.sh $<TARGET_FILE:pojedynek-headless>
            ${CMAKE_SOURCE_DIR}/data ${POJEDYNEK_NODE} ${CMAKE_SOURCE_DIR}/scripts/relay_cluster.mjs
            ${Python3_EXECUTABLE})
  set_tests_properties(net.cluster_runners PROPERTIES TIMEOUT 120 LABELS "cluster")
endif()
