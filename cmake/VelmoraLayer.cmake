# velmora_layer(NAME DEPS...): a static library from every .cpp in src/NAME.
# Sources are globbed so that adding a file to a layer needs no build edit.
function(velmora_layer name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(_src)
    add_library(velmora_${name} STATIC ${_src})
    target_include_directories(velmora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(velmora_${name} PUBLIC ${ARGN})
  else()
    add_library(velmora_${name} INTERFACE)
    target_include_directories(velmora_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(velmora_${name} INTERFACE ${ARGN})
  endif()
  add_library(velmora::${name} ALIAS velmora_${name})
endfunction()

# velmora_test(LAYER DEPS...): one GoogleTest program per layer from tests/LAYER/*.cpp,
# registered as a single CTest test (one process per layer keeps start-up cheap).
function(velmora_test layer)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(test_${layer} ${_src})
  target_link_libraries(test_${layer} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(test_${layer} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME ${layer} COMMAND test_${layer} --gtest_brief=1)
  set_tests_properties(${layer} PROPERTIES
    ENVIRONMENT "VELMORA_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;VELMORA_RESOURCES=${PROJECT_SOURCE_DIR}/resources;VELMORA_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()
