# pip installs the package from the source tree with Debian's setuptools,
# offline, taking this build's libraries (VV_PREBUILT); the installed
# package then imports and works from another directory, without the
# build tree on its path.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/site ${WORK}/elsewhere)
file(COPY ${SOURCE_DIR}/ DESTINATION ${WORK}/src PATTERN "build" EXCLUDE PATTERN "*.egg-info" EXCLUDE)
set(ENV{VV_PREBUILT} ${BUILD_DIR})
set(ENV{PIP_NO_INDEX} 1)
execute_process(
  COMMAND ${PYTHON} -m pip install --no-build-isolation --no-deps --no-index --target ${WORK}/site ${WORK}/src
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pip install failed:\n${out}\n${err}")
endif()
set(ENV{PYTHONPATH} ${WORK}/site)
execute_process(
  COMMAND ${PYTHON} -c "import vadevudez, sys; db = vadevudez.memory(); db.save(vadevudez.Record('A', 'B', {1500: 'ok'})); print(db.get('A', 'B')[1500], vadevudez.__file__)"
  WORKING_DIRECTORY ${WORK}/elsewhere
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^ok ${WORK}/site/")
  message(FATAL_ERROR "the installed package does not work:\n${out}\n${err}")
endif()
message(STATUS "installed and imported: ${out}")
