# cmake --install puts every program and the help page into the prefix's bin/. Run by CTest:
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch folder> -P InstallCheck.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()
foreach(program marvale-city marvale-king marvale-cities)
  if(NOT EXISTS "${PREFIX}/bin/${program}" OR IS_DIRECTORY "${PREFIX}/bin/${program}")
    message(FATAL_ERROR "cmake --install left out the program bin/${program}")
  endif()
endforeach()
if(NOT EXISTS "${PREFIX}/bin/zerarorareza.rov")
  message(FATAL_ERROR "cmake --install left out the help page bin/zerarorareza.rov")
endif()
file(REMOVE_RECURSE "${PREFIX}")
