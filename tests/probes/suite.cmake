# Tests of the suite use the fixed ports of the probes on 127.0.0.1 (the IPX
# diagnostic socket 1110) and must not overlap one another.
list(APPEND suite_properties RESOURCE_LOCK nvx_probe_ports)

# The IPX setting tests write the configuration key (the real registry on Windows).
set(suite_registry_tests "IpxSetting.*")
