# SPDX-License-Identifier: Apache-2.0
# ddimage_add_plugin(NAME SOURCES file...): a plug-in module of the
# shape a host loads. It is named NAME.so, without the "lib" prefix; it is compiled against the
# SDK's headers as system headers; it names neither the SDK's library nor the C++ runtime as
# needed and records no path into the SDK (the host process provides both when it loads it);
# and it exports only VERSION, every other symbol local to it.
#
# The headers come from DDIMAGE_INCLUDE_DIR, which the SDK's package sets; without the package,
# give -DDDIMAGE_SDK_DIR=DIR, a directory that holds include/DDImage/. This file works on its
# own: a project built against an SDK that has no package includes a copy of it.
include_guard(GLOBAL)

set(DDIMAGE_SDK_DIR "" CACHE PATH "An SDK directory holding include/DDImage/, for an SDK without a CMake package")

function(_ddimage_include_dir out)
  if(DDIMAGE_SDK_DIR)
    set(include_dir ${DDIMAGE_SDK_DIR}/include)
    set(origin "DDIMAGE_SDK_DIR=${DDIMAGE_SDK_DIR}")
  elseif(DDIMAGE_INCLUDE_DIR)
    set(include_dir ${DDIMAGE_INCLUDE_DIR})
    set(origin "DDIMAGE_INCLUDE_DIR=${DDIMAGE_INCLUDE_DIR}")
  else()
    message(FATAL_ERROR "ddimage_add_plugin: no SDK: use find_package(DDImage) or give "
                        "-DDDIMAGE_SDK_DIR=DIR, the directory that holds include/DDImage/")
  endif()
  foreach(header Knobs.h Iop.h Row.h DDImage_API.h)
    if(NOT EXISTS ${include_dir}/DDImage/${header})
      message(FATAL_ERROR "${origin} has no ${include_dir}/DDImage/${header}: give the "
                          "directory that holds the SDK's include/DDImage/")
    endif()
  endforeach()
  set(${out} ${include_dir} PARENT_SCOPE)
endfunction()

function(ddimage_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "ddimage_add_plugin(${name}): no SOURCES given")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ddimage_add_plugin(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  # A version script: VERSION is global, all else local to the module. Rewritten only when it
  # changes, so that configuring again relinks nothing.
  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  set(script "{\n  global: VERSION;\n  local: *;\n};\n")
  set(written "")
  if(EXISTS ${exports})
    file(READ ${exports} written)
  endif()
  if(NOT written STREQUAL script)
    file(WRITE ${exports} "${script}")
  endif()
  _ddimage_include_dir(include_dir)

  add_library(${name} MODULE ${arg_SOURCES})
  target_include_directories(${name} SYSTEM PRIVATE ${include_dir})
  # Only the C library is linked: the SDK's and the C++ runtime's symbols stay undefined, to be
  # bound to the host's own copies when it loads the module.
  target_link_libraries(${name} PRIVATE c)
  target_link_options(${name} PRIVATE -nodefaultlibs "LINKER:--version-script=${exports}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON SKIP_BUILD_RPATH ON)
endfunction()
