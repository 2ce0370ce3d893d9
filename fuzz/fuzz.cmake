# libFuzzer targets: every fuzz/<name>_fuzz.cpp becomes the executable
# <name>_fuzz, and the target `fuzz` builds them all. Configure a separate build
# directory with clang, for example
#   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DTAVREL_FUZZ=ON
#   cmake --build build-fuzz --target fuzz
#   build-fuzz/json_fuzz -max_total_time=60
# The modules are compiled with coverage, AddressSanitizer and UBSan too, or the
# fuzzer would see only the entry point and miss faults inside the readers.
# Every other executable of this build is linked with the same runtimes, so the
# whole tree still builds; use those from a normal build.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TAVREL_FUZZ needs clang (libFuzzer); configure with CC=clang-14 CXX=clang++-14")
endif()

set(tavrel_fuzz_instrument -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
set(tavrel_fuzz_runtimes -fsanitize=address,undefined)

foreach(m IN LISTS TAVREL_MODULES)
  target_compile_options(tavrel_${m} PRIVATE ${tavrel_fuzz_instrument})
endforeach()
get_property(tavrel_fuzz_existing DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(t IN LISTS tavrel_fuzz_existing)
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${t} PRIVATE ${tavrel_fuzz_runtimes})
  endif()
endforeach()

add_custom_target(fuzz)
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(src IN LISTS fuzz_sources)
  get_filename_component(fuzz_name ${src} NAME_WE)
  add_executable(${fuzz_name} ${src})
  target_compile_options(${fuzz_name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -g)
  target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${fuzz_name} PRIVATE tavrel_core)
  add_dependencies(fuzz ${fuzz_name})
endforeach()
