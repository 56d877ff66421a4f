# The product's icon set (config/icons/) is drawn by this tool from the same
# mark as the windows' icon; scripts/make-icons.sh builds it and writes the
# files, which are committed.
add_executable(quenk_make_icon_set ${CMAKE_SOURCE_DIR}/tools/icon-set/make_icon_set.cpp)
target_link_libraries(quenk_make_icon_set PRIVATE quenk_base PkgConfig::GTK3)
target_compile_options(quenk_make_icon_set PRIVATE ${QUENK_OWN_WARNINGS})
