# Shared build settings and the helpers every folder uses.

add_library(mg_options INTERFACE)
target_compile_options(mg_options INTERFACE -Wall -Wextra -fno-strict-aliasing)
if(MG_WERROR)
  target_compile_options(mg_options INTERFACE -Werror)
endif()
if(MG_SANITIZE)
  target_compile_options(mg_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(mg_options INTERFACE -fsanitize=address,undefined)
endif()
if(MG_TSAN)
  target_compile_options(mg_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(mg_options INTERFACE -fsanitize=thread)
endif()
if(MG_FUZZ)
  target_compile_options(mg_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined)
  target_link_options(mg_options INTERFACE -fsanitize=address,undefined)
endif()
find_package(Threads REQUIRED)
target_link_libraries(mg_options INTERFACE Threads::Threads)

# mg_library(<name> [EXCLUDE <regex>] [DEPS <libs>...])
# One static library per source folder: every .cpp below the folder belongs to it.
# Include paths are rooted at src/, so headers are named "core/Name.h".
function(mg_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    # A folder whose code has not been written yet still takes its place in the layering.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE mg_options ${ARG_DEPS})
    return()
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC mg_options ${ARG_DEPS})
endfunction()

# mg_tests(<folder> [EXCLUDE <regex>] DEPS <libs>...)
# One GoogleTest program per mirrored folder under tests/.
function(mg_tests folder)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" target "${folder}_tests")
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE mg_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test code is compiled without optimisation: under the sanitizers, the
  # optimiser spends most of the build on the large assertion-heavy test
  # bodies, while the libraries they test keep the build type's level.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${target} PROPERTIES TIMEOUT 600)
endfunction()
