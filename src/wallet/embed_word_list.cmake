# Writes the word list into a C++ source file as one raw string literal.
# cmake -DINPUT=<word list> -DTEMPLATE=<.cpp.in> -DOUTPUT=<.cpp> -P embed_word_list.cmake
file(READ ${INPUT} WORD_LIST_TEXT)
if(WORD_LIST_TEXT MATCHES "\\)words\"")
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter")
endif()
get_filename_component(WORD_LIST_SOURCE ${INPUT} NAME)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
