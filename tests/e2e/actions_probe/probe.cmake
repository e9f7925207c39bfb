# A test-only program on the member actions, driven by tests/e2e/test_member_actions.py.
add_executable(actions_probe ${CMAKE_CURRENT_LIST_DIR}/actions_probe.cpp)
target_link_libraries(actions_probe PRIVATE kestrova_viewer_actions)
