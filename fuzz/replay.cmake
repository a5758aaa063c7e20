# The fuzz targets' saved inputs, findings included, replayed as tests by
# replay_main.cpp in place of libFuzzer, so that they build with the test
# compiler and a past finding stays a regression test. Included by
# tests/CMakeLists.txt, so make test replays them in the debug, sanitize and
# optimised builds; a target with a corpus in corpus/<target> gets a replay
# here. Each input runs in a process of its own: a broken rule aborts it
# and fails the test, and whatever the input left running is killed.
# program_fuzz runs against the build's own vninstal (sanitized in
# sanitize). By hand: build/debug/tests/program_fuzz_replay FILE_OR_DIRECTORY...,
# with VN_FUZZ_VERBOSE=1 to see each run's end.
set(vn_fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)

function(vn_fuzz_replay target)
  add_executable(${target}_replay ${vn_fuzz_dir}/replay_main.cpp ${ARGN})
  vn_warnings(${target}_replay)
endfunction()

vn_fuzz_replay(key_decoder_fuzz ${vn_fuzz_dir}/key_decoder_fuzz.cpp)
target_link_libraries(key_decoder_fuzz_replay PRIVATE vn_terminal)
add_test(NAME fuzz_replay.key_decoder_fuzz
  COMMAND key_decoder_fuzz_replay ${vn_fuzz_dir}/corpus/key_decoder_fuzz)
set_tests_properties(fuzz_replay.key_decoder_fuzz PROPERTIES TIMEOUT 60)

# The whole program on a pty, one test per input so that a failure names it
# and the inputs share the machine's cores; each runs the program under test
# to its end (the replay kills whatever an input left running).
vn_fuzz_replay(program_fuzz ${vn_fuzz_dir}/program_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/pty_screen.cpp)
target_include_directories(program_fuzz_replay PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_compile_definitions(program_fuzz_replay PRIVATE VNINSTAL_PATH="${vn_program_under_test}")
target_link_libraries(program_fuzz_replay PRIVATE vn::vterm)
add_dependencies(program_fuzz_replay vninstal)
file(GLOB vn_program_inputs CONFIGURE_DEPENDS ${vn_fuzz_dir}/corpus/program_fuzz/*)
foreach(input IN LISTS vn_program_inputs)
  get_filename_component(name ${input} NAME)
  add_test(NAME fuzz_replay.program_fuzz.${name} COMMAND program_fuzz_replay ${input})
  set_tests_properties(fuzz_replay.program_fuzz.${name} PROPERTIES TIMEOUT 120)
endforeach()
