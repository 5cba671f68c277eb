# Writes a C++ source that registers the resource files given in FILES
# (dialog_<id>.dlg, strings*.txt, icon_<id>.png) with the window layer.
# Run as: cmake -DOUTPUT=... -DFILES="a;b" -P embed.cmake
set(body "")
set(table "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  if(name MATCHES "^dialog_([0-9]+)\\.dlg$")
    set(entry "ResourceKind::DialogTemplate, ${CMAKE_MATCH_1}")
  elseif(name MATCHES "^icon_([0-9]+)\\.png$")
    set(entry "ResourceKind::IconPng, ${CMAKE_MATCH_1}")
  elseif(name MATCHES "^strings.*\\.txt$")
    set(entry "ResourceKind::StringTable, 0")
  else()
    continue()
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "// ${name}\nconst char kData${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {${entry}, std::string_view(kData${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from program/resources/ by embed.cmake; do not edit.
#include \"program/resources/resources.h\"

#include \"platform/window/dialog_template.h\"

namespace {
${body}
const EmbeddedResource kResources[] = {
${table}};
}  // namespace

void RegisterProgramResources() { RegisterResources(kResources, std::size(kResources)); }
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
