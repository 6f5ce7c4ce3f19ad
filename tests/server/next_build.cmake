# Writes OUT_DIR/content: the game's content under ROOT as the next build changes it (the first
# level's question reworded), for the tests' second build of the game.
file(REMOVE_RECURSE ${OUT_DIR}/content)
file(COPY ${ROOT}/content DESTINATION ${OUT_DIR})
set(scene ${OUT_DIR}/content/scenes/fase1.json)
file(READ ${scene} text)
string(REPLACE "How many holes does a T-shirt have?" "How many holes has a T-shirt got?" changed
  "${text}")
if(changed STREQUAL text)
  message(FATAL_ERROR "tests/server/next_build.cmake: the question it rewords is no longer in ${scene}")
endif()
file(WRITE ${scene} "${changed}")
