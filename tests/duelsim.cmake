# duelsim: scripted traces compared with their expected output, faulty scripts that must end
# with exit status 2 and a one-line message, and small tournaments.
if(NOT TARGET duelsim)
  return()
endif()

set(DUELSIM_RUN ${CMAKE_CURRENT_SOURCE_DIR}/duelsim/run.cmake)

# A trace script with a .expected file beside it must give exactly that output.
file(GLOB DUELSIM_TRACES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/duelsim/*.script)
foreach(script ${DUELSIM_TRACES})
  get_filename_component(name ${script} NAME_WE)
  string(REGEX REPLACE "\\.script$" ".expected" expected ${script})
  add_test(NAME duelsim.trace.${name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim> -DARGS_TEXT=trace
            -DINPUT=${script} -DEXPECTED=${expected} -P ${DUELSIM_RUN})
endforeach()

# A faulty script names its error in a "# error:" comment line.
file(GLOB DUELSIM_FAULTY CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/duelsim/errors/*.script)
foreach(script ${DUELSIM_FAULTY})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME duelsim.trace_error.${name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim> -DARGS_TEXT=trace
            -DINPUT=${script} -P ${DUELSIM_RUN})
endforeach()

# A seeded trace runs through without a random list: the same seed gives the same trace, and
# another seed another trace.
add_test(NAME duelsim.trace.seeded
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim> -DARGS_TEXT=trace
          -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/duelsim/seeded.txt -DOUTPUT_LINES=500
          -DOUTPUT_TEXT=500\ cmd "-DOTHER_INPUT_REPLACE=seed 12345|seed 12345" -DOTHER_SAME=ON
          -P ${DUELSIM_RUN})
add_test(NAME duelsim.trace.seeded_another_seed
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim> -DARGS_TEXT=trace
          -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/duelsim/seeded.txt
          "-DOTHER_INPUT_REPLACE=seed 12345|seed 54321" -DOTHER_SAME=OFF -P ${DUELSIM_RUN})

# Tournaments: the same seed gives the same table whatever the number of workers.
add_test(NAME duelsim.tournament.same_table_whatever_the_threads
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim>
          "-DARGS_TEXT=tournament|--duels|40|--seed|77|--threads|1"
          "-DSAME_AS_ARGS=tournament|--duels|40|--seed|77|--threads|3"
          "-DOUTPUT_TEXT=Verdict: " -P ${DUELSIM_RUN})
add_test(NAME duelsim.tournament.grid_same_table_whatever_the_threads
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim>
          "-DARGS_TEXT=tournament|--grid|20,80|--duels|6|--lives|2|--threads|4"
          "-DSAME_AS_ARGS=tournament|--grid|20,80|--duels|6|--lives|2|--threads|1"
          "-DOUTPUT_TEXT=a80 d80 p80" -P ${DUELSIM_RUN})
# Fighters that never act never finish a duel.
add_test(NAME duelsim.tournament.idle_fighters_give_no_result
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim>
          "-DARGS_TEXT=tournament|--settings|0/0/0|--duels|4|--max-frames|300"
          "-DOUTPUT_REGEX=a0 d0 p0 +a0 d0 p0 +4 +0 +0 +0 +4 +- " -P ${DUELSIM_RUN})
# With every percentage at 100 nothing is left to chance: a fighter without defence always
# ends its duel, and two fighters that guard every strike block each other for ever.
add_test(NAME duelsim.tournament.perfect_percentages
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim>
          "-DARGS_TEXT=tournament|--settings|100/0/100,100/100/100|--duels|10|--max-frames|3000"
          "-DOUTPUT_REGEX=a100 d0 p100 +a100 d0 p100 +10 +[0-9]+ +[0-9]+ +[0-9]+ +0 .*a100 d0 p100 +a100 d100 p100 +10 +0 +10 +0 +0 .*a100 d100 p100 +a100 d100 p100 +10 +0 +0 +0 +10 "
          -P ${DUELSIM_RUN})
# The same duels read as scores and a verdict: B, who guards every strike, wins all ten, so A
# scores 0.0% and the fighter with defence 100 100.0% of its duels against the other; its rating
# word is the higher, so the one pairing of different words gives "yes".
add_test(NAME duelsim.tournament.perfect_percentages_score_and_verdict
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim>
          "-DARGS_TEXT=tournament|--settings|100/0/100,100/100/100|--duels|10|--max-frames|3000"
          "-DOUTPUT_REGEX=a100 d0 p100 +a100 d100 p100 +10 +0 +10 +0 +0 +0\\.0% .*\nfighter .*\na100 d0 p100 +[a-z]+ +10 +0 +10 +0 +0 +0\\.0%\na100 d100 p100 +[a-z]+ +10 +10 +0 +0 +0 +100\\.0%\n.*Verdict: the higher rating word won more duels in 1 of 1 pairings of different words \\(100%\\) and fewer in 0: yes, a higher rating word wins more often\\."
          -P ${DUELSIM_RUN})
# Duels that never end leave nothing to compare.
add_test(NAME duelsim.tournament.idle_fighters_give_no_verdict
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim>
          "-DARGS_TEXT=tournament|--settings|0/0/0,0/0/100|--duels|2|--max-frames|200"
          "-DOUTPUT_TEXT=Verdict: no pairing of different rating words ended a duel; nothing to compare."
          -P ${DUELSIM_RUN})
foreach(bad "--duels|0" "--threads|x" "--grid|5,101" "--words|--grid|1" "--frobnicate")
  string(MAKE_C_IDENTIFIER "${bad}" bad_name)
  add_test(NAME duelsim.tournament.refuses${bad_name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim> "-DARGS_TEXT=tournament|${bad}"
            -DSTATUS=2 -DERROR_TEXT=duelsim -P ${DUELSIM_RUN})
endforeach()
# What fits in memory: the largest contests are taken (the --help after them then shows the
# usage, and no tournament is played); one contestant more is refused before the first duel,
# in one line that says how large it is and what fits.
string(REPEAT "0/0/0," 8187 duelsim_settings)
foreach(fits "--grid|0,5,10,15,20,25,30,35,40,45,50,55,60,65,70,75,80,85,90,95"
             "--settings|${duelsim_settings}0/0/0")
  string(REGEX MATCH "^--([a-z]+)" kind "${fits}")
  add_test(NAME duelsim.tournament.largest_${CMAKE_MATCH_1}_fits
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim> "-DARGS_TEXT=tournament|${fits}|--help"
            "-DOUTPUT_TEXT=usage: duelsim tournament" -P ${DUELSIM_RUN})
endforeach()
add_test(NAME duelsim.tournament.refuses_one_contestant_too_many
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim>
          "-DARGS_TEXT=tournament|--settings|${duelsim_settings}0/0/0,0/0/0" -DSTATUS=2
          "-DERROR_TEXT=--settings of 8189 triples makes 8189 contestants and 33533955 pairings; at most 8188 contestants (33525766 pairings) fit in memory"
          -P ${DUELSIM_RUN})
# Memory that the system will not give is said in one line, with exit status 1: here the
# largest grid with the address space held to 400 MB. Not with the sanitizers, whose shadow
# memory such a limit refuses.
if(NOT POJEDYNEK_SANITIZE AND NOT POJEDYNEK_FUZZ)
  add_test(NAME duelsim.tournament.out_of_memory_in_one_line
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=bash
            "-DARGS_TEXT=-c|ulimit -v 400000 && exec \"$0\" \"$@\"|$<TARGET_FILE:duelsim>|tournament|--grid|0,5,10,15,20,25,30,35,40,45,50,55,60,65,70,75,80,85,90,95|--duels|1"
            -DSTATUS=1 "-DERROR_TEXT=duelsim: out of memory: " -DONE_LINE_ERROR=ON -P ${DUELSIM_RUN})
endif()
# No worker outlives its tournament: SIGTERM, SIGINT and SIGHUP to it end its workers, and
# they end themselves when it is killed.
add_test(NAME duelsim.tournament.workers_end_with_it
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/duelsim/workers_end.sh $<TARGET_FILE:duelsim>)
add_test(NAME duelsim.refuses_unknown_mode
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:duelsim> -DARGS_TEXT=replay -DSTATUS=2
          -DERROR_TEXT=usage -P ${DUELSIM_RUN})

# A trace takes well under a second, a tournament a few; a hang fails instead of stalling.
get_property(duelsim_tests DIRECTORY PROPERTY TESTS)
foreach(test ${duelsim_tests})
  if(test MATCHES "^duelsim\\.trace")
    set_tests_properties(${test} PROPERTIES TIMEOUT 30)
  elseif(test MATCHES "^duelsim\\.")
    set_tests_properties(${test} PROPERTIES TIMEOUT 120)
  endif()
endforeach()
