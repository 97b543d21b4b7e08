# The local runtime bundle beside korvid: runtime/node is the system's Node.js,
# runtime/server holds the scripts. The build tree links to the sources, so a
# script edit needs no rebuild; Node.js resolves node_modules from the real path.
find_program(KORVID_NODE_EXECUTABLE node REQUIRED)

file(MAKE_DIRECTORY ${KORVID_RUNTIME_DIR})
file(CREATE_LINK ${KORVID_NODE_EXECUTABLE} ${KORVID_RUNTIME_DIR}/node SYMBOLIC)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/runtime/server ${KORVID_RUNTIME_DIR}/server SYMBOLIC)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/runtime/server DESTINATION runtime)
if(EXISTS ${CMAKE_SOURCE_DIR}/runtime/node_modules)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/runtime/node_modules DESTINATION runtime)
endif()
install(CODE "file(CREATE_LINK \"${KORVID_NODE_EXECUTABLE}\"
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/runtime/node\" SYMBOLIC)")
