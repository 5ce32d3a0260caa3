# SPDX-License-Identifier: Apache-2.0
# Warnings as errors for the project's own code, and sanitizers for compile and link alike.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wsuggest-override)
# Off for a toolchain whose warnings we have not met. Headers of an SDK that is not ours are
# system headers (see plugin/), so what they warn of never stops the build.
if(SLATFALL_WERROR)
  add_compile_options(-Werror)
endif()

if(SLATFALL_SANITIZE)
  add_compile_options(-fsanitize=${SLATFALL_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${SLATFALL_SANITIZE})
endif()

# core/ and plugin/ are built as hosts of SDK 11.0 build their plug-ins: C++11, no extensions.
function(slatfall_cxx11 target)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 11 CXX_STANDARD_REQUIRED ON
                                             CXX_EXTENSIONS OFF)
endfunction()
