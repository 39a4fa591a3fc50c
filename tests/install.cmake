# Tests of the installed game: the install tree, the Debian package, the order in which a
# program looks for its data, the word where there is no desktop, and the window's icon and
# title. The package test skips (77) without its tools.
add_test(NAME install.tree
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/install_tree.sh ${CMAKE_BINARY_DIR})
add_test(NAME install.package
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/package.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install.tree install.package
  PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS "install;no-sanitize")
add_test(NAME install.data_order
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/data_order.sh
          $<TARGET_FILE:pojedynek-headless> ${CMAKE_SOURCE_DIR}/data)
set_tests_properties(install.data_order PROPERTIES TIMEOUT 120 LABELS install)
if(TARGET pojedynek)
  add_test(NAME install.no_desktop
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/no_desktop.sh $<TARGET_FILE:pojedynek>
            ${CMAKE_SOURCE_DIR}/data)
  add_test(NAME install.window_icon
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/window_icon.sh $<TARGET_FILE:pojedynek>
            ${CMAKE_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/icons/64x64/apps/pojedynek.png)
  set_tests_properties(install.no_desktop install.window_icon
    PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 LABELS "install;window;no-sanitize")
endif()
