# The sources of arcstub: the driver and the core library, which the tool,
# the unit tests and the fuzz targets all link, in the order a run goes
# through them.  Read by this folder's CMakeLists.txt and by the fuzz
# project, which compiles the same files with its own flags.  Every file is
# named: a new source goes into this list.
set(ARCSTUB_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ARCSTUB_CORE_SOURCES
  driver/arcrun.cpp
  driver/dump.cpp
  input/input.cpp
  input/defreader.cpp
  input/pereader.cpp
  input/omfreader.cpp
  input/coffreader.cpp
  input/coffgnu.cpp
  input/shortimport.cpp
  input/coffformat.cpp
  input/coffobject.cpp
  object/importobj.cpp
  object/elfutil.cpp
  object/elfread.cpp
  archive/arwrap.cpp
  archive/arwrite.cpp
  archive/arread.cpp
  output/outfile.cpp
  output/osfile.cpp
  output/osfile_posix.cpp
  output/osfile_win32.cpp
  output/osguard_posix.cpp
  output/osguard_win32.cpp
  output/textwriter.cpp
  support/diag.cpp
  support/systext.cpp
  support/textio.cpp
  support/xmem.cpp)
list(TRANSFORM ARCSTUB_CORE_SOURCES PREPEND ${ARCSTUB_SOURCE_DIR}/)
set(ARCSTUB_DRIVER_SOURCE ${ARCSTUB_SOURCE_DIR}/driver/arcstub.cpp)
# Every folder's headers are included by their file name alone.
set(ARCSTUB_INCLUDE_DIRS
  ${ARCSTUB_SOURCE_DIR}/driver
  ${ARCSTUB_SOURCE_DIR}/input
  ${ARCSTUB_SOURCE_DIR}/object
  ${ARCSTUB_SOURCE_DIR}/archive
  ${ARCSTUB_SOURCE_DIR}/output
  ${ARCSTUB_SOURCE_DIR}/support)
