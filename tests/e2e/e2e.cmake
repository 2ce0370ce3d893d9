# End-to-end tests under a pseudo-terminal: the harness (openpty + libvterm),
# a small demo program that exercises the terminal backend and the toolkit,
# and the test executable. Tests find the programs through TAVREL_E2E_DEMO and
# TAVREL_BINARY.

add_executable(tavrel_e2e_demo ${PROJECT_SOURCE_DIR}/tests/e2e/demo/demo.cpp)
target_link_libraries(tavrel_e2e_demo PRIVATE tavrel_ui tavrel_term)

file(GLOB e2e_harness_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/e2e/harness/*.cpp)
add_library(tavrel_e2e_harness STATIC ${e2e_harness_sources})
target_include_directories(tavrel_e2e_harness PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tavrel_e2e_harness PUBLIC tavrel_base PkgConfig::VTERM GTest::gtest)

add_executable(test_e2e ${e2e_sources})
target_link_libraries(test_e2e PRIVATE tavrel_e2e_harness tavrel_test_support GTest::gtest_main GTest::gmock)
add_dependencies(test_e2e tavrel_e2e_demo tavrel)
target_compile_definitions(test_e2e PRIVATE
  TAVREL_E2E_DEMO="$<TARGET_FILE:tavrel_e2e_demo>"
  TAVREL_BINARY="$<TARGET_FILE:tavrel>"
  TAVREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(test_e2e DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
# The editor's journeys read the state database it leaves behind.
target_link_libraries(test_e2e PRIVATE tavrel_storage)
