# Run by CPack once the archive is made, before its checksum: writes it again
# with reproducible_zip.py, dated at the release time (ReleaseTime.cmake), so
# that the same commit gives the same archive.
set(SOURCE_DIR "${CPACK_LAUNCHER_SOURCE_DIR}")
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseTime.cmake)
if(NOT release_time)
    set(release_time 0)
endif()
# The one ZIP archive, named here rather than taken from the list of package
# files, which a ";" in the launcher's name would split.
execute_process(COMMAND "${CPACK_LAUNCHER_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/reproducible_zip.py"
                        "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip" ${release_time}
                COMMAND_ERROR_IS_FATAL ANY)
