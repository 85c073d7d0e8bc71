# Renders the program's drawing (SVG) to the sizes of its Windows icon.
foreach(size 16 20 24 32 40 48 64 256)
  execute_process(COMMAND ${RSVG} -w ${size} -h ${size} -o ${OUT}/${size}.png ${SVG}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rsvg-convert could not render ${SVG} at ${size} pixels")
  endif()
endforeach()
