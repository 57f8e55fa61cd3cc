# The sources of arcstub: the driver and the core library (everything else
# here), which the tool, the unit tests and the fuzz targets all link.  Read
# by this folder's CMakeLists.txt and by the fuzz project, which compiles the
# same files with its own flags.
set(ARCSTUB_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB ARCSTUB_CORE_SOURCES CONFIGURE_DEPENDS ${ARCSTUB_SOURCE_DIR}/*.cpp)
list(REMOVE_ITEM ARCSTUB_CORE_SOURCES ${ARCSTUB_SOURCE_DIR}/arcstub.cpp)
set(ARCSTUB_DRIVER_SOURCE ${ARCSTUB_SOURCE_DIR}/arcstub.cpp)
