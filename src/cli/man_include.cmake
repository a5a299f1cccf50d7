# Writes the help2man include file of migrel: one section per command, its
# --help text set as preformatted lines.
#   cmake -DMIGREL=<binary> -DOUTPUT=<file> -P man_include.cmake
set(text "[COMMANDS]\n")
foreach(command convert check info)
  execute_process(COMMAND "${MIGREL}" ${command} --help
                  OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "migrel ${command} --help failed: ${rc}")
  endif()
  # Backslashes and leading dots or quotes mean something to groff.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS \"migrel ${command}\"\n.nf\n${help}\n.fi\n")
endforeach()
# help2man would run the top-level examples together into one paragraph.
execute_process(COMMAND "${MIGREL}" --help OUTPUT_VARIABLE help)
string(REGEX MATCH "Examples:\n(.*)\nExit codes:" examples "${help}")
string(APPEND text "[=EXAMPLES]\n.nf\n${CMAKE_MATCH_1}.fi\n")
string(REGEX MATCH "Exit codes:\n(.*)$" codes "${help}")
string(APPEND text "[EXIT STATUS]\n.nf\n${CMAKE_MATCH_1}\n.fi\n")
file(WRITE "${OUTPUT}" "${text}")
