# Runs vexalo-sim on SCRIPT and checks its exit code (CODE) and, if given, a line of its errors.
execute_process(COMMAND ${SIM} ${SCRIPT} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT rc EQUAL CODE)
  message(FATAL_ERROR "vexalo-sim ${SCRIPT}: exit ${rc}, expected ${CODE}\n${err}")
endif()
if(DEFINED MESSAGE AND NOT err MATCHES "${MESSAGE}")
  message(FATAL_ERROR "vexalo-sim ${SCRIPT}: expected \"${MESSAGE}\" in:\n${err}")
endif()
