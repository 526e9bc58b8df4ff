# Writes a C++ source holding the root bundle and the build's extra roots as text.
# cmake -DBUNDLE=<pem> -DEXTRA=<pem or empty> -DOUTPUT=<cpp> -P embed_roots.cmake

function(read_pem path out)
  file(READ "${path}" text)
  if(NOT text MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "${path}: no PEM certificate in it")
  endif()
  # A key in a trust file would be compiled into every copy of the program.
  if(text MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "${path}: holds a private key; give a file of certificates only")
  endif()
  if(text MATCHES "\\)pem\"")
    message(FATAL_ERROR "${path}: not plain PEM text")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_pem("${BUNDLE}" bundle)
set(extra "")
if(EXTRA)
  read_pem("${EXTRA}" extra)
endif()

set(source "// Generated from the root bundle at build time; do not edit.\n")
string(APPEND source "#include \"trusted_roots.hpp\"\n\n")
string(APPEND source "namespace trusted_roots {\n\n")
string(APPEND source "const std::string_view BUNDLE_PEM = R\"pem(${bundle})pem\";\n\n")
string(APPEND source "const std::string_view EXTRA_PEM = R\"pem(${extra})pem\";\n\n")
string(APPEND source "}  // namespace trusted_roots\n")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
