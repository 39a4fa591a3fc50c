# Runs the generator into a fresh folder and compares every file with the released one in
# data/, byte for byte: the data files of the manifest and the PC's character sets; the
# generator must write exactly those. Called by the test assets.reproduce with GENERATOR, OUT,
# DATA and MANIFEST set.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/data_manifest.cmake)
read_data_manifest(${MANIFEST} names sums)
list(APPEND names pc-font.bin pc-font-8x8.bin)
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${GENERATOR} ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${result}")
endif()
foreach(name ${names})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${DATA}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name}: the generator no longer gives the released file")
  endif()
endforeach()
file(GLOB made RELATIVE ${OUT} ${OUT}/*)
list(LENGTH made count)
list(LENGTH names wanted)
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "the generator wrote ${count} files, not ${wanted}: ${made}")
endif()
file(REMOVE_RECURSE ${OUT})
