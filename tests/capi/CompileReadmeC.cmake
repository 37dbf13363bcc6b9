# Compiles the C example of README.md (its first ```c block) as C89 with the
# compiler CC and the header folder INCLUDE_DIR: the block's #include lines
# head the file, and the rest of it is the body of a function that receives
# the points and their count it works on (its only names not declared in the
# block), with <stdio.h> for its fprintf.
file(READ ${README} readme)
string(FIND "${readme}" "```c\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "README.md has no ```c block")
endif()
math(EXPR start "${start} + 5")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} block)

string(REGEX MATCHALL "#include[^\n]*\n" includes "${block}")
string(REGEX REPLACE "#include[^\n]*\n" "" body "${block}")
string(CONCAT source "#include <stdio.h>\n" ${includes}
  "void velmar_readme_example(velmar_point* points, size_t count)\n{\n" "${body}" "}\n")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/readme_example.c "${source}")
execute_process(COMMAND ${CC} -std=c89 -pedantic-errors -Wall -Wextra -Werror -I${INCLUDE_DIR}
    -c ${WORK_DIR}/readme_example.c -o ${WORK_DIR}/readme_example.o
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the README's C example does not compile:\n${source}\n${out}\n${err}")
endif()
