# Runs the generator into a fresh folder and compares every file (the twelve data files and
# the PC's character set) with the released one in data/, byte for byte. Called by the test assets.reproduce with GENERATOR, OUT and DATA set.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${GENERATOR} ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${result}")
endif()
set(names back.dat intro.dat life.dat kelmor.dat bluekelm.dat sword.dat beast.dat badboy.dat
          sky.dat window.dat fontn.fnt fontb.fnt pc-font.bin)
foreach(name ${names})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${DATA}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name}: the generator no longer gives the released file")
  endif()
endforeach()
file(GLOB made RELATIVE ${OUT} ${OUT}/*)
list(LENGTH made count)
if(NOT count EQUAL 13)
  message(FATAL_ERROR "the generator wrote ${count} files, not 13: ${made}")
endif()
file(REMOVE_RECURSE ${OUT})
