# Headers are included by their folder ("engine/search.h"). A target gets the
# folders it links to and no others: <build>/include/<target>/<folder> is a
# link to the source folder, and <build>/include/<target> goes on the include
# path. So a header of tests/ or bench/ cannot be reached by a library or a
# program that does not link the target that publishes it.
function(ferolin_public_headers target scope folder)
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  set(link "${root}/${folder}")
  get_filename_component(parent "${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  set(target_dir "${PROJECT_SOURCE_DIR}/${folder}")
  if(IS_SYMLINK "${link}")
    file(READ_SYMLINK "${link}" current)
  endif()
  if(NOT current STREQUAL target_dir)
    file(CREATE_LINK "${target_dir}" "${link}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} "${root}")
endfunction()
