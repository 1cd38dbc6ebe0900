# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the time stamps
# in the .deb and the zip are the time of the commit built, so that two
# builds of one commit give the same package byte for byte. A
# SOURCE_DATE_EPOCH already set wins; a tree without git (an exported one)
# takes the release date.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(quorvex_epoch ${CPACK_QUORVEX_RELEASE_EPOCH})
  if(EXISTS "${CPACK_QUORVEX_SOURCE_DIR}/.git")
    execute_process(COMMAND git -C "${CPACK_QUORVEX_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE quorvex_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE quorvex_git_status ERROR_QUIET)
    if(quorvex_git_status EQUAL 0 AND quorvex_commit_time MATCHES "^[0-9]+$")
      set(quorvex_epoch ${quorvex_commit_time})
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${quorvex_epoch})
endif()
