# Writes OUTPUT, a C++ file defining universePageStyle(), universePageBody()
# and universePageScript() as the bytes of STYLE, BODY and SCRIPT: the page's
# style, panels and script are kept as files of their own, read by the tools
# made for them, and put into the program when it is built.
#   cmake -DSTYLE=... -DBODY=... -DSCRIPT=... -DOUTPUT=... -P embed_page_assets.cmake
set(delimiter "quorvex_asset")
set(text "// Made by cmake/embed_page_assets.cmake from output/page/: edit those files.\n")
string(APPEND text "#include \"output/universe_page.h\"\n\nnamespace quorvex {\n")
foreach(pair IN ITEMS "universePageStyle;${STYLE}" "universePageBody;${BODY}" "universePageScript;${SCRIPT}")
  list(GET pair 0 function)
  list(GET pair 1 file)
  file(READ "${file}" content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the text that ends the raw string it is put in: )${delimiter}\"")
  endif()
  string(APPEND text "\nconst char* ${function}() {\n  return R\"${delimiter}(${content})${delimiter}\";\n}\n")
endforeach()
string(APPEND text "\n}  // namespace quorvex\n")
# Written only when it changes, so that a build with nothing new compiles nothing.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
