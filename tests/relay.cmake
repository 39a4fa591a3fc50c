# The relay of the network duel (relay/, Node.js), with node's test runner: rooms and frames,
# the table of bad input and the limits (relay/tests/relay.test.mjs), the program's arguments
# and signals (program.test.mjs), the relay on the page's server (page_server.test.mjs), its
# limits written once and said alike by the docs, --help, the manual page and the unit
# (defaults.test.mjs), its copy of the wire's constants held to protocol.h (wire.test.mjs), who
# may come in and how fast, on a clock of its own (admission.test.mjs), the table of a cluster's
# relays and the HAProxy configuration made from it (cluster_table.test.mjs).
# Labelled no-sanitize: they are JavaScript, which the sanitizer build does not reach; its run
# would only repeat them.
find_program(POJEDYNEK_NODE node)
foreach(file relay program page_server defaults wire admission cluster_table)
  if(POJEDYNEK_NODE)
    add_test(NAME relay.${file}
      COMMAND ${POJEDYNEK_NODE} --test ${CMAKE_SOURCE_DIR}/relay/tests/${file}.test.mjs)
  else()
    add_test(NAME relay.${file}
      COMMAND sh -c "echo 'skipped: node is not installed (apt-get install nodejs node-ws)'; exit 77")
  endif()
  set_tests_properties(relay.${file} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
    LABELS "relay;no-sanitize")
endforeach()

# Three relays behind HAProxy with Redis (relay/tests/cluster.test.mjs, scripts/relay_cluster.mjs
# starts them on ports the system picks): routing by the code's letter, the limits across the
# relays, a relay dying, draining, the store lost. Skipped without haproxy or redis-server.
find_program(POJEDYNEK_HAPROXY haproxy PATHS /usr/sbin /sbin)
find_program(POJEDYNEK_REDIS redis-server)
if(POJEDYNEK_NODE AND POJEDYNEK_HAPROXY AND POJEDYNEK_REDIS)
  add_test(NAME relay.cluster
    COMMAND ${CMAKE_COMMAND} -E env PATH=/usr/sbin:/sbin:$ENV{PATH}
            ${POJEDYNEK_NODE} --test ${CMAKE_SOURCE_DIR}/relay/tests/cluster.test.mjs)
else()
  add_test(NAME relay.cluster
    COMMAND sh -c "echo 'skipped: apt-get install haproxy redis-server node-redis'; exit 77")
endif()
set_tests_properties(relay.cluster PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
  LABELS "relay;cluster;no-sanitize")
