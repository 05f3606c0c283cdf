# Installs the engine into a scratch prefix and builds examples/quickstart
# against the installed package, once through find_package and once through
# pkg-config, and examples/objects through find_package.
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/quickstart -B ${WORK}/qs
                        -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring quickstart against the package failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/qs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building quickstart against the package failed")
endif()
execute_process(COMMAND ${WORK}/qs/quickstart RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "quickstart built against the package failed: ${out}")
endif()

# The object interface's example: its header must compile on its own
# against the installed one.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/objects -B ${WORK}/objects
                        -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the objects example against the package failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/objects RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the objects example against the package failed")
endif()
execute_process(COMMAND ${WORK}/objects/objects WORKING_DIRECTORY ${WORK}/objects
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the objects example built against the package failed: ${out}")
endif()

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  file(GLOB pcdir ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "${pcdir}")
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs vadevudez OUTPUT_VARIABLE flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know vadevudez")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND cc ${SOURCE_DIR}/examples/quickstart/quickstart.c ${flags} -o ${WORK}/qs_pc
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building quickstart with pkg-config flags failed")
  endif()
endif()
message(STATUS "installed package builds and runs quickstart")
