# Tests of the suite use the fixed ports of the probes on 127.0.0.1 (the IPX
# diagnostic socket 1110) and must not overlap one another.
list(APPEND suite_properties RESOURCE_LOCK nvx_probe_ports)
