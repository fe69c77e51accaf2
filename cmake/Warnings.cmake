# Warning and sanitizer flags shared by every target of the project.
add_compile_options(-Wall -Wextra)
if(KYR_WERROR)
  add_compile_options(-Werror)
endif()
if(KYR_SANITIZE)
  set(KYR_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${KYR_SAN_FLAGS})
  add_link_options(${KYR_SAN_FLAGS})
endif()

# kyr_add_test(name sources... [MEMORY_ENVIRONMENT] LIBS libs...): one GoogleTest
# binary registered with CTest; MEMORY_ENVIRONMENT installs the test memory hook
# for the whole binary.
function(kyr_add_test name)
  cmake_parse_arguments(T "MEMORY_ENVIRONMENT" "" "LIBS" ${ARGN})
  if(T_MEMORY_ENVIRONMENT)
    list(APPEND T_UNPARSED_ARGUMENTS ${CMAKE_SOURCE_DIR}/tests/support/memory_environment.cpp)
  endif()
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 at -O3 reports a false -Wrestrict inside std::string concatenation.
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
endfunction()
