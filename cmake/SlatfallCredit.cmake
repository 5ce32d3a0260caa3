# SPDX-License-Identifier: Apache-2.0
# The module's version and credit as C string literals, in a header made at configure time: the
# banner's plain text, and the help's HTML. A credit may hold any printable text (a ';', a quote,
# an '&'); a line break or a tab is refused here, where it would otherwise break the build.

function(slatfall_c_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "?" "\\?" text "${text}")  # no trigraphs in C++11
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(slatfall_html_text out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(field AUTHOR WEB)
  set(value "${SLATFALL_CREDIT_${field}}")
  string(ASCII 9 tab)
  if(value MATCHES "[\r\n]" OR value MATCHES "${tab}")
    message(FATAL_ERROR "SLATFALL_CREDIT_${field} holds a line break or a tab: give it on one line")
  endif()
  slatfall_c_literal(SLATFALL_CREDIT_${field}_LITERAL "${value}")
  slatfall_html_text(html "${value}")
  slatfall_c_literal(SLATFALL_CREDIT_${field}_HTML_LITERAL "${html}")
endforeach()

set(SLATFALL_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/slatfall_credit.h.in
               ${SLATFALL_GENERATED_INCLUDE}/slatfall_credit.h @ONLY)
