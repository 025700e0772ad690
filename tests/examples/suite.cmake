# The example programs run as child processes, against real sockets on loopback and
# in a network namespace of the test's own.
foreach(example probe_list shared_port_receive raw_print resolve_names)
  add_dependencies(examples_test example_${example})
endforeach()
target_compile_definitions(examples_test PRIVATE NVX_EXAMPLES_DIR="${CMAKE_BINARY_DIR}/examples")
