# Read by cpack: the time every entry of the archive gets. SOURCE_DATE_EPOCH
# when it is set; else the time of the commit the source is checked out at;
# else a fixed date (2024-01-01). The zip stores local times, so in UTC.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(matice_epoch "")
  if(CPACK_MATICE_GIT AND EXISTS "${CPACK_MATICE_SOURCE_DIR}/.git")
    execute_process(COMMAND "${CPACK_MATICE_GIT}" log -1 --format=%ct
                    WORKING_DIRECTORY "${CPACK_MATICE_SOURCE_DIR}"
                    OUTPUT_VARIABLE matice_epoch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT matice_epoch MATCHES "^[0-9]+$")
    set(matice_epoch 1704067200)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${matice_epoch})
endif()
set(ENV{TZ} UTC0)
