# Shared helpers of the build.

# q12_test(NAME LABEL SOURCES... LIBS ...): one GoogleTest executable,
# registered with CTest under the given label.
function(q12_test name label)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    Q12_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    Q12_BINARY_DIR="${CMAKE_BINARY_DIR}"
    Q12_SHARED_DATA="${Q12_SHARED_DATA}")
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label} FIXTURES_REQUIRED q12_tests_folder
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# JSON is read and written through nlohmann-json in every layer.
find_package(nlohmann_json 3 REQUIRED)

# The real recordings live beside the project, never inside it.
if(NOT Q12_SHARED_DATA)
  get_filename_component(Q12_SHARED_DATA "${CMAKE_SOURCE_DIR}/../shared/data" ABSOLUTE)
endif()
