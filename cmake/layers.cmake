# The program's subsystems as libraries, from the lowest up. Each folder of
# src/ is one library; it may include and call only its own folder and the
# ones before it in ZUMOKA_LAYERS (README.md, "Design", gives the same
# order, and tests/layering/check_includes.py holds the two equal).
set(ZUMOKA_LAYERS machine settings console teen services kanji telnet keyboard config menu session)

# Needs ZUMOKA_SRC (the src/ folder) and ZUMOKA_GEN_DIR (generated headers).
function(zumoka_layer_sources layer out)
  if(layer STREQUAL "machine")
    file(GLOB srcs CONFIGURE_DEPENDS ${ZUMOKA_SRC}/machine/*.cpp
      ${ZUMOKA_SRC}/machine/posix/*.cpp ${ZUMOKA_SRC}/machine/sim/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${ZUMOKA_SRC}/${layer}/*.cpp)
  endif()
  list(FILTER srcs EXCLUDE REGEX ".*/session/main\\.cpp$")
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# A layer's include folder holds links to its own folder and the lower
# ones only, so an include against the order fails to compile.
function(zumoka_layer_includes layer out)
  set(dir ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${dir})
  foreach(l ${ZUMOKA_LAYERS})
    if(NOT EXISTS ${dir}/${l})
      file(CREATE_LINK ${ZUMOKA_SRC}/${l} ${dir}/${l} SYMBOLIC)
    endif()
    if(l STREQUAL layer)
      break()
    endif()
  endforeach()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# zumoka_<layer> of the given kind (STATIC, SHARED) for every layer, each
# linked to the one below it; ZUMOKA_LAYER_TARGETS names them all.
function(zumoka_add_layers kind)
  set(below "")
  set(targets "")
  foreach(l ${ZUMOKA_LAYERS})
    zumoka_layer_sources(${l} srcs)
    zumoka_layer_includes(${l} inc)
    set(t zumoka_${l})
    add_library(${t} ${kind} ${srcs})
    target_include_directories(${t} PRIVATE ${inc} ${ZUMOKA_GEN_DIR})
    target_compile_options(${t} PRIVATE ${ZUMOKA_WARN} -fno-exceptions -fno-rtti)
    target_compile_definitions(${t} PRIVATE ZUMOKA_DATADIR="${ZUMOKA_DATADIR}")
    if(below)
      target_link_libraries(${t} PUBLIC ${below})
    endif()
    set(below ${t})
    list(APPEND targets ${t})
  endforeach()
  set(ZUMOKA_LAYER_TARGETS ${targets} PARENT_SCOPE)
endfunction()
