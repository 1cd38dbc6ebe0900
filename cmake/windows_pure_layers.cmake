# The Windows build until its platform layer exists: universe/, nebulae/ and
# the renderings of output/ (everything but the --check file reader), with
# the four sources of platform/ they need, none of which does I/O, and
# render-digest, which prints what they make of many seeds so that the
# Windows build can be compared with the Linux one byte for byte
# (scripts/check runs both).
add_library(quorvex_platform STATIC
  platform/byte_source.cpp
  platform/run_failure.cpp
  platform/written_so_far.cpp)
target_include_directories(quorvex_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(quorvex_platform PUBLIC -include ${PROJECT_SOURCE_DIR}/cmake/windows/posix_types.h)
add_subdirectory(console)
add_subdirectory(universe)
add_subdirectory(nebulae)
add_subdirectory(output)

add_executable(render-digest tools/render_digest.cpp)
target_link_libraries(render-digest PRIVATE quorvex_output)
# One .exe with no DLL beside it: the C++ runtime, libgcc and winpthread inside.
target_link_options(render-digest PRIVATE -static)
