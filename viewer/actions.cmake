# The caller's actions on a member: reading, downloads and the marked-file archive.
add_library(kestrova_viewer_actions STATIC
  ${CMAKE_CURRENT_LIST_DIR}/listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/description.cpp
  ${CMAKE_CURRENT_LIST_DIR}/description_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/member_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nested_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/marked.cpp)
target_link_libraries(kestrova_viewer_actions PUBLIC kestrova_kit kestrova_readers)
