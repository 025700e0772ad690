# The IPX setting tests write the configuration key (the real registry on Windows).
set(suite_registry_tests "IpxSetting.*")
