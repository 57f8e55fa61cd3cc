# The sources of arcstub: the driver and the core library, which the tool,
# the unit tests and the fuzz targets all link.  Read by this folder's
# CMakeLists.txt and by the fuzz project, which compiles the same files with
# its own flags.  Every file is named: a new source goes into this list.
set(ARCSTUB_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ARCSTUB_CORE_SOURCES
  arcrun.cpp
  arread.cpp
  arwrap.cpp
  arwrite.cpp
  coffformat.cpp
  coffreader.cpp
  defreader.cpp
  diag.cpp
  dump.cpp
  elfread.cpp
  elfutil.cpp
  importobj.cpp
  memfile.cpp
  omfreader.cpp
  osfile.cpp
  outfile.cpp
  pereader.cpp
  textio.cpp
  xmem.cpp)
list(TRANSFORM ARCSTUB_CORE_SOURCES PREPEND ${ARCSTUB_SOURCE_DIR}/)
set(ARCSTUB_DRIVER_SOURCE ${ARCSTUB_SOURCE_DIR}/arcstub.cpp)
