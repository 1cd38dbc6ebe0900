# The tests of the Windows build, run under wine: every test that needs no
# POSIX process of its own (fork and exec, a pseudo-terminal, signals,
# /proc, file modes and owners); the Windows platform layer's own tests,
# in platform/windows/, beside them. Each test program is one ctest test, run
# through CMAKE_CROSSCOMPILING_EMULATOR (wine).
add_library(quorvex_test_support STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/support/disk_states.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/lattice.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/model_checks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/reference_continuity.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/xml_reader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/test_support.cpp)
target_include_directories(quorvex_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorvex_test_support PUBLIC quorvex_core GTest::gtest)
target_link_options(quorvex_test_support INTERFACE -static)

set(QUORVEX_WINDOWS_TESTS
  analysis/choke_points_test
  analysis/search_metric_test
  commit/commit_record_test
  console/console_test
  gamefile/name_record_test
  nebulae/explode_nebulae_test
  nebulae/nebula_names_test
  output/json_text_test
  output/map_view_test
  output/nebula_colours_test
  platform/system_error_test
  runs/fault_matrix_test
  runs/power_cut_test
  runs/run_identity_test
  universe/build_warps_test
  universe/close_warps_test
  universe/continuity_equivalence_test
  universe/continuity_test
  universe/layout_invariants_test
  universe/mersenne_twister_test
  universe/number_sectors_test
  universe/place_special_sectors_test
  universe/universe_grid_test)
# Left out, each with its Windows counterpart or the reason there is none:
# - the tests that run the real binary through fork, pipes or a
#   pseudo-terminal (bad_universe_file, command_line, completion,
#   console_output, name_file_run, route_and_page_run, run_report,
#   run_sequence, sample_universe_tool, shown_text, smoke, universe_check,
#   universe_map, universe_svg): scripts/cross_identity --wine runs
#   quorvex.exe through pipes on the same paths (runs, --check, --show,
#   --tries, refusals) and compares every byte with Linux;
# - the terminal and its signals (terminal, terminal_suspend, kill,
#   universe_search's signals): Windows has no pseudo-terminal, no Ctrl-Z
#   and no signals to send; the console's key events and control events
#   need a real console window, which wine gives no test (README);
# - POSIX file semantics (file_update, commit_lock, hostile_files,
#   metadata, game_data_file, byte_source, foreign_record): modes, owners,
#   ACLs as xattrs,
#   FIFOs, O_TMPFILE, flock across fork; platform/windows/windows_file_system_test
#   tests what Windows has instead: sharing, LockFileEx, UTF-16 names,
#   device names, read-only files;
# - text_encoding (iconv, which MinGW lacks).
foreach(file IN LISTS QUORVEX_WINDOWS_TESTS ITEMS platform/windows/windows_file_system_test)
  get_filename_component(name ${file} NAME)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${file}.cpp)
  target_link_libraries(${name} PRIVATE quorvex_test_support GTest::gtest_main)
  if(NOT name STREQUAL "fault_matrix_test" AND NOT name STREQUAL "power_cut_test")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endforeach()
# The fault matrix on the real Windows layer takes about a minute for each
# error under wine: one ctest test for each, so that they run side by side.
# EACCES, which also takes the in-place path, runs in scripts/check; EBUSY
# (a file another program holds), ENOSPC and EIO are labelled long
# (ctest -L long).
foreach(error IN ITEMS EACCES EBUSY ENOSPC EIO)
  add_test(NAME fault_matrix_test_${error} COMMAND fault_matrix_test --gtest_filter=*_${error})
  set_tests_properties(fault_matrix_test_${error} PROPERTIES TIMEOUT 600)
  if(NOT error STREQUAL "EACCES")
    set_tests_properties(fault_matrix_test_${error} PROPERTIES LABELS long)
  endif()
endforeach()
# The power cuts: one ctest test for each kind of disk, side by side.
foreach(kind IN ITEMS KnownJournal NoJournal LogStructured)
  add_test(NAME power_cut_test_${kind} COMMAND power_cut_test --gtest_filter=Settings/*${kind})
  set_tests_properties(power_cut_test_${kind} PROPERTIES TIMEOUT 300)
endforeach()
add_test(NAME power_cut_test_Journal
         COMMAND power_cut_test --gtest_filter=Settings/*:-*KnownJournal:*NoJournal:*LogStructured)
add_test(NAME power_cut_test_syncs COMMAND power_cut_test --gtest_filter=PowerCut.*)
set_tests_properties(power_cut_test_Journal power_cut_test_syncs PROPERTIES TIMEOUT 300)
# The longest under wine, half a minute each: started first, so that none is
# left running alone at the end (a fresh build directory has no earlier
# times to order them by).
set_tests_properties(power_cut_test_Journal PROPERTIES COST 300)
set_tests_properties(power_cut_test_KnownJournal power_cut_test_LogStructured power_cut_test_NoJournal
                     fault_matrix_test_EACCES PROPERTIES COST 200)
