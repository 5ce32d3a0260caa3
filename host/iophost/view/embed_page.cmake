# SPDX-License-Identifier: Apache-2.0
# Writes OUTPUT, a C++ source that holds the viewer's page files as strings:
#   cmake -DHTML=… -DSCRIPT=… -DSTYLE=… -DOUTPUT=… -P embed_page.cmake
set(text "// Generated from host/iophost/view/page/ by embed_page.cmake.\nnamespace iophost {\n")
foreach(name_and_file "kViewPageHtml;${HTML}" "kViewPageScript;${SCRIPT}" "kViewPageStyle;${STYLE}")
  list(GET name_and_file 0 name)
  list(GET name_and_file 1 path)
  file(READ "${path}" content)
  string(FIND "${content}" ")page_file\"" end)
  if(NOT end EQUAL -1)
    message(FATAL_ERROR "${path} holds the end of the string it is embedded in")
  endif()
  string(APPEND text "extern const char* const ${name};\n"
                     "const char* const ${name} = R\"page_file(${content})page_file\";\n")
endforeach()
string(APPEND text "}  // namespace iophost\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
