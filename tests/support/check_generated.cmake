# Runs a generator into a scratch folder and compares what it writes with the committed
# files, so that a generated file cannot drift from its generator.
#   cmake -DPYTHON=... -DGENERATOR=script.py -DOUTPUT=<file or folder> -DCOMMITTED="a;b"
#         [-DFOLDER=ON] -P check_generated.cmake
# FOLDER=ON: the generator takes a folder and writes the committed files' names into it.
if(FOLDER)
  file(REMOVE_RECURSE ${OUTPUT})
  file(MAKE_DIRECTORY ${OUTPUT})
else()
  get_filename_component(dir ${OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(REMOVE ${OUTPUT})
endif()
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${rc})")
endif()
foreach(committed ${COMMITTED})
  if(FOLDER)
    get_filename_component(name ${committed} NAME)
    set(made ${OUTPUT}/${name})
  else()
    set(made ${OUTPUT})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${made} ${committed} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${committed} is not what ${GENERATOR} writes: run the generator and "
                        "commit its output")
  endif()
endforeach()
