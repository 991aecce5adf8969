# The tests of the libraries below app/, cross-built for Windows and run under Wine by
# scripts/windows.sh, which also names the tests that cannot run there and why. GoogleTest
# builds from Debian's source (libgtest-dev). The peers (the development service) are the
# native build's, BRIVANTA_PEER_BUILD (build/ by default).
set(BRIVANTA_PEER_BUILD "${PROJECT_SOURCE_DIR}/build" CACHE PATH "the native build with the test peers")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own code is not the project's: its warnings do not fail this build.
foreach(t gtest gtest_main gmock gmock_main)
    set_target_properties(${t} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
endforeach()

set(bo_common ${CMAKE_CURRENT_SOURCE_DIR}/common)
add_library(bo_testsupport STATIC
    ${bo_common}/win/TestMain.cpp
    ${bo_common}/Fakes.cpp
    ${bo_common}/TestUtil.cpp
    ${bo_common}/win/FileTimes.cpp
    ${bo_common}/win/FileOwner.cpp
    ${bo_common}/DevService.cpp
    ${bo_common}/win/PeerProcess.cpp
    ${bo_common}/ReportServer.cpp
    ${bo_common}/ServiceSuite.cpp
)
target_include_directories(bo_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(bo_testsupport PUBLIC bo_platform Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock)
target_compile_definitions(bo_testsupport PUBLIC
    BO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    BO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    BO_PEER_BINARY_DIR="${BRIVANTA_PEER_BUILD}")

# bo_wine_test(name SOURCES ... LIBS ...): one test program; scripts/windows.sh runs it.
set(BO_WINE_TESTS)
function(bo_wine_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    list(TRANSFORM T_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} bo_testsupport)
    set_property(GLOBAL APPEND PROPERTY BO_WINE_TESTS ${name})
endfunction()

bo_wine_test(test_helpers SOURCES support/test_helpers.cpp LIBS bo_support)
bo_wine_test(test_debuglog SOURCES support/test_debuglog.cpp LIBS bo_support)
bo_wine_test(test_errormanager SOURCES support/test_errormanager.cpp LIBS bo_support)
bo_wine_test(test_reconnectschedule SOURCES support/test_reconnectschedule.cpp LIBS bo_support)
bo_wine_test(test_settingsstore SOURCES settings/test_settingsstore.cpp LIBS bo_settings)
# The Windows seal of the stored codes (DPAPI).
bo_wine_test(test_sealed_values SOURCES settings/win/test_sealed_values.cpp LIBS bo_settings)
bo_wine_test(test_api_readers SOURCES api/test_readers.cpp LIBS bo_api)
bo_wine_test(test_servicereach SOURCES api/test_servicereach.cpp LIBS bo_api)
bo_wine_test(test_api_https SOURCES api/test_https.cpp api/ApiTest.cpp LIBS bo_api)
bo_wine_test(test_api_exchanges SOURCES api/test_exchanges.cpp api/ApiTest.cpp LIBS bo_api)
bo_wine_test(test_receipt SOURCES print/test_receipt.cpp LIBS bo_print)
bo_wine_test(test_release SOURCES update/test_release.cpp LIBS bo_update)
target_compile_definitions(test_release PRIVATE BO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
bo_wine_test(test_update SOURCES update/test_update.cpp update/UpdateTest.cpp LIBS bo_update)


# The system's session end, sent to the running notifier by the whole-program test.
add_executable(end-session ${CMAKE_CURRENT_SOURCE_DIR}/wine/EndSession.cpp)

# All of them, for `cmake --build --target bo_wine_tests`.
get_property(bo_wine_tests GLOBAL PROPERTY BO_WINE_TESTS)
add_custom_target(bo_wine_tests DEPENDS ${bo_wine_tests})
