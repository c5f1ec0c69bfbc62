# Build time on small machines: lld as the linker where it is installed; one precompiled header of the
# Qt Core and standard headers that nearly every source includes, made once and reused by every C++
# target; and our libraries compiled as unity builds (their sources in batches of eight per compiler
# run). A file's own includes and names must still stand alone: OHMTRAIL_PCH=OFF and
# OHMTRAIL_UNITY=OFF build without either.
include(CheckLinkerFlag)

option(OHMTRAIL_PCH "Precompile the common Qt Core and standard headers once for all targets" ON)
option(OHMTRAIL_UNITY "Compile our libraries as unity builds" ON)
# Libraries left out of the unity build, for when two of their sources define the same file-local name.
set(OHMTRAIL_UNITY_EXCLUDE "")

check_linker_flag(CXX -fuse-ld=lld OHMTRAIL_HAVE_LLD)
if(OHMTRAIL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

function(ohmtrail_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    ohmtrail_collect_targets(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Call once all targets exist. Unity builds for our static libraries but the QML plugins; the shared
# header for every target that links Qt or our libraries (Qt's own generated resource objects do not).
function(ohmtrail_speed_up_build)
  ohmtrail_collect_targets(${PROJECT_SOURCE_DIR} targets)
  if(OHMTRAIL_UNITY)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY" AND target MATCHES "^ohmtrail_" AND NOT target MATCHES "plugin$"
         AND NOT target IN_LIST OHMTRAIL_UNITY_EXCLUDE)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
      endif()
    endforeach()
  endif()
  if(NOT OHMTRAIL_PCH)
    return()
  endif()
  add_library(ohmtrail_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  set_target_properties(ohmtrail_pch PROPERTIES AUTOMOC OFF)
  target_link_libraries(ohmtrail_pch PRIVATE Qt6::Core)
  target_precompile_headers(ohmtrail_pch PRIVATE
    <QByteArray> <QDateTime> <QFuture> <QHash> <QList> <QObject> <QPointer> <QPromise> <QString>
    <QStringList> <QTimer> <QVariant>
    <algorithm> <array> <chrono> <cstdint> <functional> <memory> <optional> <utility> <vector>)

  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(target STREQUAL ohmtrail_pch OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$"
       OR NOT libraries MATCHES "(^|;)(Qt6::|ohmtrail_)")
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ohmtrail_pch)
  endforeach()
endfunction()
