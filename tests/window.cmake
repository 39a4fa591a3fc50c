# Tests of the window host. Its SDL-free scaling (pojedynek_window_core) and the PC's keys
# and pads are in the unit tests; these run the real window.

# The real window under Xvfb; each script skips (77) when Xvfb, xauth, xdotool or python3 is
# missing.
if(TARGET pojedynek_window_host)
  add_executable(window_probe ${CMAKE_CURRENT_SOURCE_DIR}/window/window_probe.cpp)
  target_link_libraries(window_probe PRIVATE pojedynek_game pojedynek_headless_host pojedynek_window_host)

  add_test(NAME window.keys
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/keys.sh $<TARGET_FILE:window_probe>)
  foreach(drawing cpu gpu)
    add_test(NAME window.picture_${drawing}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/picture.sh $<TARGET_FILE:window_probe>
              ${drawing})
  endforeach()
  foreach(how close sigterm sigint sighup record_pipe)
    add_test(NAME window.game_${how}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/game_close.sh $<TARGET_FILE:pojedynek>
              ${CMAKE_SOURCE_DIR}/data ${how})
  endforeach()
  foreach(drawing cpu gpu)
    add_test(NAME window.legend_${drawing}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/legend.sh $<TARGET_FILE:pojedynek>
              $<TARGET_FILE:pojedynek-headless> $<TARGET_FILE:window_probe>
              ${CMAKE_SOURCE_DIR}/data ${drawing})
  endforeach()
  add_test(NAME window.key_storm
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/key_storm.sh $<TARGET_FILE:window_probe>)
  add_test(NAME window.text_screen
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/text_screen.sh $<TARGET_FILE:pojedynek>
            $<TARGET_FILE:pojedynek-headless> ${CMAKE_SOURCE_DIR}/data)
  add_test(NAME window.replay
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/replay.sh $<TARGET_FILE:pojedynek>
            $<TARGET_FILE:pojedynek-headless> ${CMAKE_SOURCE_DIR}/data)
  add_test(NAME window.network
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/network.sh $<TARGET_FILE:pojedynek>
            $<TARGET_FILE:pojedynek-headless> ${CMAKE_SOURCE_DIR}/data
            $<TARGET_FILE:window_probe>)
  add_test(NAME window.follow
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/follow.sh $<TARGET_FILE:pojedynek>
            $<TARGET_FILE:pojedynek-headless> ${CMAKE_SOURCE_DIR}/data ${Python3_EXECUTABLE})
  find_program(POJEDYNEK_NODE node)
  if(POJEDYNEK_NODE)
    add_test(NAME window.watch
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/watch.sh $<TARGET_FILE:pojedynek>
              $<TARGET_FILE:pojedynek-headless> ${CMAKE_SOURCE_DIR}/data ${POJEDYNEK_NODE}
              ${CMAKE_SOURCE_DIR}/relay/main.mjs)
    set_tests_properties(window.watch PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60
      LABELS "window;no-sanitize")
  endif()
  # no-sanitize: under LeakSanitizer every one of these fails at exit on blocks that libdbus
  # (which SDL loads) and the OpenGL driver never free, none of them ours. The SDL-free parts
  # of the host run under the sanitizers in the unit tests.
  set_tests_properties(window.keys window.picture_cpu window.picture_gpu window.game_close
                       window.game_sigterm window.game_sigint window.game_sighup
                       window.game_record_pipe window.text_screen window.replay
                       window.key_storm window.legend_cpu window.legend_gpu window.network
                       window.follow
    PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 LABELS "window;no-sanitize")
# About 12 s on a loaded machine; the storm's own waits allow for a much slower one.
set_tests_properties(window.key_storm PROPERTIES TIMEOUT 150)
# A duel of 25 s of the clock in real time, then its replay.
set_tests_properties(window.network PROPERTIES TIMEOUT 90)
endif()
