# Parsing Qt's headers (and, in the tests, GoogleTest's) is most of each file's compile time.
# One precompiled header holds the common ones, built once before anything else, and every
# library and program of the product reuses it; the test programs reuse one that adds
# GoogleTest (tests/CMakeLists.txt). BRIVANTA_PCH=OFF builds without them.
option(BRIVANTA_PCH "precompile the common Qt headers" ON)

set(BO_PCH_HEADERS
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QJsonArray>
    <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QRegularExpression> <QString>
    <QStringList> <QTimer> <QUrl>)

if(BRIVANTA_PCH)
    add_library(bo_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
    target_link_libraries(bo_pch PRIVATE Qt6::Core)
    target_precompile_headers(bo_pch PRIVATE ${BO_PCH_HEADERS})
endif()

# Every library and program of these folders compiles with the shared header.
function(bo_precompile_headers)
    if(NOT BRIVANTA_PCH)
        return()
    endif()
    foreach(dir ${ARGN})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            # A header built with other visibility is refused by clang (gcc only skips it).
            get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
            if(visibility)
                continue()
            endif()
            if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
                target_precompile_headers(${target} REUSE_FROM bo_pch)
            endif()
        endforeach()
    endforeach()
endfunction()
