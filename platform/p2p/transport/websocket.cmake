# The WebSocket-over-TCP transport, included from this folder's CMakeLists.txt.
find_package(Boost 1.81 REQUIRED)
find_package(Threads REQUIRED)

mv_library(p2p_websocket
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/websocket_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/websocket_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/websocket_transport.cpp
  PUBLIC_LIBS p2p_core runtime Boost::headers Threads::Threads
)

mv_test(p2p_websocket_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/websocket_address_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/websocket_transport_test.cpp
  LIBS p2p_websocket
)

mv_benchmark(p2p_websocket_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/websocket_bench.cpp
  LIBS p2p_websocket p2p_transport
)
