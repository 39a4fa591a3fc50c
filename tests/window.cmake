# Tests of the window host.

# Its pure tables (keys, gamepads, scaling) include no SDL header: they join the unit tests,
# which run without a display.
target_sources(unit_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/src/pc/sdl/key_table.cpp
  ${CMAKE_SOURCE_DIR}/src/pc/sdl/key_feed.cpp
  ${CMAKE_SOURCE_DIR}/src/pc/sdl/scaling.cpp)

# SDL stays inside the host's folder.
add_test(NAME window.sdl_confined
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_sdl_confined.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(window.sdl_confined PROPERTIES TIMEOUT 30)

# The real window under Xvfb; each script skips (77) when Xvfb, xauth, xdotool or python3 is
# missing.
if(TARGET pojedynek_sdl)
  add_executable(window_probe ${CMAKE_CURRENT_SOURCE_DIR}/window/window_probe.cpp)
  target_link_libraries(window_probe PRIVATE pojedynek_sdl)

  add_test(NAME window.keys
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/keys.sh $<TARGET_FILE:window_probe>)
  foreach(drawing cpu gpu)
    add_test(NAME window.picture_${drawing}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/picture.sh $<TARGET_FILE:window_probe>
              ${drawing})
  endforeach()
  foreach(how close sigterm sigint)
    add_test(NAME window.game_${how}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/game_close.sh $<TARGET_FILE:pojedynek>
              ${CMAKE_SOURCE_DIR}/data ${how})
  endforeach()
  set_tests_properties(window.keys window.picture_cpu window.picture_gpu window.game_close
                       window.game_sigterm window.game_sigint
    PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 LABELS "window;no-sanitize")
endif()
