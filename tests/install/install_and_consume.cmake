# Run by CTest: see CMakeLists.txt beside this file. Fails on the first step that fails.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
# Nothing installed names the build tree: no run path, no folder compiled in.
file(GLOB_RECURSE installed LIST_DIRECTORIES false ${prefix}/bin/* ${prefix}/lib/*.so*)
foreach(file IN LISTS installed)
  if(NOT IS_SYMLINK ${file})
    run(readelf -d -p .rodata ${file})
    string(FIND "${out}" "${BUILD}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names the build tree ${BUILD}")
    endif()
  endif()
endforeach()

set(tiff ${WORK}/sample.tif)
run(${BUILD}/bin/veltra-sample-tiff ${tiff})

# The CMake package: the consumer builds a module with veltra_add_module and calls it.
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/consumer -B ${WORK}/consumer -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${WORK}/consumer/read_tiff ${tiff} ${WORK}/consumer/modules)
set(cpp_result "${out}")
string(REGEX MATCH "size [0-9 ]+ sum [0-9]+" cpp_line "${cpp_result}")
if(NOT cpp_result MATCHES "pixload ${prefix}/lib/veltra/modules/pixload.so")
  message(FATAL_ERROR "pixload did not come from the installed host:\n${cpp_result}")
endif()

# The pkg-config files: the same program, built by hand.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --cflags --libs veltra-gw veltra-pixrequest)
string(STRIP "${out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(c++ -std=c++20 ${SOURCE}/tests/consumer/read_tiff.cpp ${flags} -Wl,-rpath,${prefix}/lib -o ${WORK}/read_tiff_pc)
run(${WORK}/read_tiff_pc ${tiff})
string(REGEX MATCH "size [0-9 ]+ sum [0-9]+" pc_line "${out}")
if(NOT pc_line STREQUAL cpp_line)
  message(FATAL_ERROR "the pkg-config build read '${pc_line}', the CMake one '${cpp_line}'")
endif()

# The Python package, from the prefix alone.
set(ENV{PYTHONPATH} ${prefix}/${PYTHON_DIR})
run(${PYTHON} -c "
import sys, veltra
assert veltra.__file__.startswith(sys.argv[2]), veltra.__file__
assert all(str(p).startswith(sys.argv[2]) for p in veltra.module_path()), veltra.module_path()
image = veltra.pixload.read(sys.argv[1])[0]
print('size', *image.shape, 'sum', int(image.sum(dtype='uint64')))
" ${tiff} ${prefix})
string(STRIP "${out}" py_line)
if(NOT py_line STREQUAL cpp_line)
  message(FATAL_ERROR "Python read '${py_line}', C++ read '${cpp_line}'")
endif()
message(STATUS "installed host read ${cpp_line} from C++, pkg-config and Python")
