# Writes the updater's build settings (update endpoint and public key) from the build settings
# file into a source file, touching it only when they changed.
# Usage: cmake -DSETTINGS=<build-settings.json> -DOUTPUT=<file.cpp> -P settings.cmake
set(endpoint "")
set(key "")
if(EXISTS "${SETTINGS}")
  file(READ "${SETTINGS}" json)
  string(JSON endpoint ERROR_VARIABLE ignored GET "${json}" updateEndpoint)
  string(JSON key ERROR_VARIABLE ignored GET "${json}" updatePublicKey)
  if(endpoint MATCHES "-NOTFOUND$")
    set(endpoint "")
  endif()
  if(key MATCHES "-NOTFOUND$")
    set(key "")
  endif()
endif()
foreach(value IN ITEMS "${endpoint}" "${key}")
  if(value MATCHES "[\"()\\\\\n]")
    message(FATAL_ERROR "update settings hold characters a URL or Base64 key never has: ${value}")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the build settings by shell/updater/settings.cmake. Do not edit.\n"
  "#include \"updater/BuildSettings.h\"\n\n"
  "namespace quillory::updater {\n\n"
  "const std::string_view kBuildUpdateEndpoint = \"${endpoint}\";\n"
  "const std::string_view kBuildUpdatePublicKey = \"${key}\";\n\n"
  "}  // namespace quillory::updater\n")
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.tmp")
