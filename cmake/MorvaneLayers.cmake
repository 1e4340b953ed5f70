# The layers of the source folders, lowest first: a folder may include headers and link libraries of
# its own layer and of the layers below it, never of one above. Folders of one layer are separated by
# blanks; a subfolder (Tarnic/Loaders) belongs to the folder above it unless it is listed itself. A new
# folder under src/ gets its place here; the layering check refuses a folder that has none.
# Read by cmake/Morvane.cmake (library dependencies) and cmake/CheckLayering.cmake (#include lines).
set(MORVANE_LAYERS
  "Platform/Core"
  "Platform/Variants"
  "Platform/Classes"
  "Platform/Graphics"
  "Platform/Mail"
  "Platform/Xml"
  "Platform/Ado"
  "Platform/Visa"
  "TypeLibs"
  "Utils"
  "Masks CodeGen ElecUtils Visa"
  "CodeEval"
  "IdentReg"
  "Xml Tarnic"
  "CodeUnits"
  "Zolvane"
)

# Sets OUT to the layer index (0 = lowest) of a folder below src/, or to -1 when it has none.
function(morvane_layer_of folder out)
  set(_best -1)
  set(_bestLength 0)
  set(_index 0)
  foreach(_layer IN LISTS MORVANE_LAYERS)
    string(REPLACE " " ";" _folders "${_layer}")
    foreach(_f IN LISTS _folders)
      string(LENGTH "${_f}" _length)
      if((folder STREQUAL _f OR folder MATCHES "^${_f}/") AND _length GREATER _bestLength)
        set(_best ${_index})
        set(_bestLength ${_length})
      endif()
    endforeach()
    math(EXPR _index "${_index} + 1")
  endforeach()
  set(${out} ${_best} PARENT_SCOPE)
endfunction()
