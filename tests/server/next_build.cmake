# Writes OUT_DIR/content: the game's content under ROOT as the next build changes it (level 1
# painted in another colour), for the tests' second build of the game.
file(REMOVE_RECURSE ${OUT_DIR}/content)
file(COPY ${ROOT}/content DESTINATION ${OUT_DIR})
set(scene ${OUT_DIR}/content/scenes/fase1.json)
file(READ ${scene} text)
string(REGEX REPLACE "(\"fill\": \"#)[0-9a-fA-F]+\"" "\\1c0ffee\"" changed "${text}")
if(changed STREQUAL text)
  message(FATAL_ERROR "tests/server/next_build.cmake: ${scene} has no colour to change")
endif()
file(WRITE ${scene} "${changed}")
