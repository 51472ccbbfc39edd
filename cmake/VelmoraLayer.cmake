# velmora_layer(NAME DEPS... [QT] [RESOURCES QRC...] [EXCLUDE FILE...]): a static
# library from every .cpp in src/NAME (but the EXCLUDEd ones). QT layers have
# their Q_OBJECTs moc'ed and their RESOURCES built in. Sources are globbed so that
# adding a file to a layer needs no build edit.
function(velmora_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 _layer "QT" "" "RESOURCES;EXCLUDE")
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  foreach(_file IN LISTS _layer_EXCLUDE)
    list(REMOVE_ITEM _src ${CMAKE_CURRENT_SOURCE_DIR}/${name}/${_file})
  endforeach()
  if(_layer_RESOURCES)
    qt_add_resources(_src ${_layer_RESOURCES})
  endif()
  if(_src)
    add_library(velmora_${name} STATIC ${_src})
    if(_layer_QT)
      set_target_properties(velmora_${name} PROPERTIES AUTOMOC ON)
    endif()
    target_include_directories(velmora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(velmora_${name} PUBLIC ${_layer_UNPARSED_ARGUMENTS})
  else()
    add_library(velmora_${name} INTERFACE)
    target_include_directories(velmora_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(velmora_${name} INTERFACE ${_layer_UNPARSED_ARGUMENTS})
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

# velmora_qt_test(LAYER DEPS...): one Qt Test program from tests/LAYER/*.cpp, run
# as one CTest test on the offscreen platform with a private runtime folder (Qt
# wants one). Called from tests/LAYER.
function(velmora_qt_test layer)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${layer} ${_src})
  set_target_properties(test_${layer} PROPERTIES AUTOMOC ON)
  target_link_libraries(test_${layer} PRIVATE ${ARGN} Qt6::Test)
  target_include_directories(test_${layer} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/..)
  set(_runtime ${CMAKE_CURRENT_BINARY_DIR}/xdg-runtime)
  file(MAKE_DIRECTORY ${_runtime})
  file(CHMOD ${_runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  add_test(NAME ${layer} COMMAND test_${layer} -silent)
  set_tests_properties(${layer} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${_runtime};VELMORA_RESOURCES=${PROJECT_SOURCE_DIR}/resources")
endfunction()
