# GoogleTest for the MinGW build of the tests, from the sources of Debian's
# googletest package (/usr/src/googletest); without them the tests are not
# built. Sets GTest_FOUND and the GTest::gtest target as find_package does.
set(QUORVEX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for the Windows tests")
if(EXISTS ${QUORVEX_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # GoogleTest's own code is not held to the program's warnings.
  set(quorvex_saved_options "${CMAKE_CXX_FLAGS}")
  add_subdirectory(${QUORVEX_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set_property(DIRECTORY ${QUORVEX_GOOGLETEST_SOURCE} PROPERTY COMPILE_OPTIONS "")
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set(GTest_FOUND TRUE)
else()
  set(GTest_FOUND FALSE)
endif()
