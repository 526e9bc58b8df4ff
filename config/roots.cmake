# The trusted roots, compiled into the program: the built-in bundle, plus the extra roots of
# BELVORA_EXTRA_ROOTS in demo and test builds. The files are read when the program is built,
# never when it runs.
set(trusted_roots_source "${CMAKE_BINARY_DIR}/generated/trusted_roots.cpp")
set(trusted_roots_inputs "${CMAKE_CURRENT_SOURCE_DIR}/roots.pem")
if(BELVORA_EXTRA_ROOTS)
  list(APPEND trusted_roots_inputs "${BELVORA_EXTRA_ROOTS}")
endif()

add_custom_command(
  OUTPUT "${trusted_roots_source}"
  COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=${CMAKE_CURRENT_SOURCE_DIR}/roots.pem"
          "-DEXTRA=${BELVORA_EXTRA_ROOTS}" "-DOUTPUT=${trusted_roots_source}"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/embed_roots.cmake"
  DEPENDS ${trusted_roots_inputs} "${CMAKE_CURRENT_SOURCE_DIR}/embed_roots.cmake"
  COMMENT "Embedding the trusted roots"
  VERBATIM)

add_library(trusted_roots STATIC "${trusted_roots_source}")
target_include_directories(trusted_roots PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
# Everything that sees the build settings can reach the roots too.
target_link_libraries(build_settings INTERFACE trusted_roots)
