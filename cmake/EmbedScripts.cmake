# Turns page scripts (.js files) into C++ string_view constants at build time, so the
# scripts stay real, readable files in the source tree.
#
#   embed_scripts(<target> <namespace> <header-name> file1.js file2.js ...)
#
# Each file foo_bar.js becomes `extern const std::string_view foo_bar;` in <header-name>.
function(embed_scripts target ns header)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(hpp ${out_dir}/${header})
  set(cpp ${out_dir}/${target}_scripts.cpp)
  add_custom_command(
    OUTPUT ${hpp} ${cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT_HPP=${hpp} -DOUT_CPP=${cpp} -DNS=${ns}
            -DHEADER=${header} "-DFILES=${ARGN}"
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_scripts_run.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/embed_scripts_run.cmake
    COMMENT "Embedding page scripts into ${header}"
    VERBATIM)
  target_sources(${target} PRIVATE ${hpp} ${cpp})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
