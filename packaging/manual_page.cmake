# Makes a gzipped manual page from a program's --help.
# -DHELP2MAN= -DGZIP= -DPROGRAM= -DNAME= -DSUMMARY= -DVERSION= -DOUTPUT=
get_filename_component(programName ${PROGRAM} NAME)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
set(plain ${OUTPUT}.tmp)
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --version-string=${VERSION}
          --name=${SUMMARY} --source=Quillmere --manual=Quillmere --output=${plain} ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}")
endif()
file(READ ${plain} page)
# A converter's page goes on the main manual path under a prefixed name; its
# title and NAME line say that name too, so `man quillmere-xto` and whatis agree.
if(NOT NAME STREQUAL programName)
  string(TOUPPER ${programName} upperProgram)
  string(TOUPPER ${NAME} upperName)
  string(REGEX REPLACE "\\.TH \"?${upperProgram}\"? " ".TH ${upperName} " page "${page}")
  string(REGEX REPLACE "\\.SH NAME\n${programName} " ".SH NAME\n${NAME} " page "${page}")
endif()
file(WRITE ${plain} "${page}")
execute_process(COMMAND ${GZIP} -9nf ${plain} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${plain}")
endif()
file(RENAME ${plain}.gz ${OUTPUT})
