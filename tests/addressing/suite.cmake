# The DNS switch tests write the configuration key (the real registry on Windows).
set(suite_registry_tests "DnsOffTest.*")
