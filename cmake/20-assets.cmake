# The asset store: the built page (public/) compressed file by file with
# brotli and linked into the program (see cmake/embed_assets.py). The packing
# step runs on every build; it compresses only files it has not seen (cache
# by content hash) and rewrites its outputs only when they change, so an
# unchanged page costs a directory walk and recompiles nothing.
enable_language(ASM)
# The system interpreter first: wrappers such as version managers' shims add
# seconds to every build.
find_program(QUENK_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QUENK_PYTHON)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(QUENK_PYTHON ${Python3_EXECUTABLE})
endif()
find_program(QUENK_BROTLI brotli REQUIRED)

set(QUENK_ASSET_OUT ${CMAKE_BINARY_DIR}/generated/assets)
set(QUENK_ASSET_GENERATED
  ${QUENK_ASSET_OUT}/asset_blob.S
  ${QUENK_ASSET_OUT}/asset_blob.bin
  ${QUENK_ASSET_OUT}/asset_index.cpp)
add_custom_target(quenk_assets
  COMMAND ${QUENK_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/embed_assets.py
          --public ${CMAKE_SOURCE_DIR}/public
          --out ${QUENK_ASSET_OUT}
          --cache ${CMAKE_BINARY_DIR}/asset-cache
          --brotli ${QUENK_BROTLI}
  BYPRODUCTS ${QUENK_ASSET_GENERATED}
  COMMENT "Packing public/ into the asset store"
  VERBATIM)

set_source_files_properties(${QUENK_ASSET_OUT}/asset_blob.S ${QUENK_ASSET_OUT}/asset_index.cpp
  PROPERTIES GENERATED TRUE)
# The assembler does not report .incbin inputs as dependencies.
set_source_files_properties(${QUENK_ASSET_OUT}/asset_blob.S
  PROPERTIES OBJECT_DEPENDS ${QUENK_ASSET_OUT}/asset_blob.bin)
target_sources(quenk_shell PRIVATE ${QUENK_ASSET_OUT}/asset_blob.S ${QUENK_ASSET_OUT}/asset_index.cpp)
add_dependencies(quenk_shell quenk_assets)
