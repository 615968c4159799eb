# Run by CTest around the suite (tests/CMakeLists.txt): MODE=before writes
# the names of what FOLDER holds to LIST; MODE=after fails naming each file
# or folder that has appeared in FOLDER since, so no test leaves anything
# behind in the build tree.
file(GLOB_RECURSE now LIST_DIRECTORIES true RELATIVE "${FOLDER}" "${FOLDER}/*")
if(MODE STREQUAL "before")
  list(JOIN now "\n" text)
  file(WRITE "${LIST}" "${text}\n")
  return()
endif()
if(NOT EXISTS "${LIST}")
  message(FATAL_ERROR "no list of ${FOLDER} from before the tests (${LIST})")
endif()
file(STRINGS "${LIST}" before)
file(REMOVE "${LIST}")
if(before AND now)
  list(REMOVE_ITEM now ${before})
endif()
if(now)
  list(JOIN now "\n  " shown)
  message(FATAL_ERROR "the tests left new files in ${FOLDER}:\n  ${shown}")
endif()
