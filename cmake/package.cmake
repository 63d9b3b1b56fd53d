# The portable folder and the archives made of it.
#
# The program finds its files beside its executable, so what a user gets is
# one folder: the executable at the top, inputs/MATICE.TXT with the example
# pair, and README.txt. `cmake --install <tree> --prefix DIR` lays out
# exactly that folder, and CPack packs it as matice-VERSION-SYSTEM-ARCH,
# a .tar.gz on Linux and a .zip for Windows, with that folder at the top.

install(TARGETS matice RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/example/MATICE.TXT DESTINATION inputs)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/package/README.txt DESTINATION .)

# linux-x64, windows-x64: the system and processor the executable is for.
if(WIN32)
  set(matice_system windows)
elseif(APPLE)
  set(matice_system macos)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" matice_system)
endif()
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" matice_processor)
if(matice_processor MATCHES "^(x86_64|amd64|x64)$"
   OR (matice_processor STREQUAL "" AND CMAKE_SIZEOF_VOID_P EQUAL 8))
  set(matice_processor x64)
endif()

set(CPACK_PACKAGE_NAME matice)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR matice)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME matice-${PROJECT_VERSION}-${matice_system}-${matice_processor})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Source archives would sweep up the build trees; the repository is the source.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
