# The generator of tools/assets must still give the released data files byte for byte.
if(TARGET pojedynek-assets)
  add_test(NAME assets.reproduce
    COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:pojedynek-assets>
            -DOUT=${CMAKE_BINARY_DIR}/assets-reproduce -DDATA=${CMAKE_SOURCE_DIR}/data
            -DMANIFEST=${CMAKE_SOURCE_DIR}/src/flow/data_manifest.inc
            -P ${CMAKE_SOURCE_DIR}/tools/assets/reproduce.cmake)
  set_tests_properties(assets.reproduce PROPERTIES TIMEOUT 120)
endif()
