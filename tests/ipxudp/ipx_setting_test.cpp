// The IPX layer's setting: the registry value in the library's key, overridden by the
// environment, read at every full start-up; the protocol probe then reports IPX.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ipxudp/ipx_layer.h"
#include "nvx.h"
#include "support/env.h"
#include "support/temp_registry.h"

namespace {

using Text = std::optional<std::string>;

bool StartAndSeeIpx(bool* socket_opens) {
    EXPECT_EQ(NVX_startup(), 0);
    const bool flag = NVX_GetHostSupportedProtocol("ipx") == 1;
    const NVX_SOCKET s = NVX_socket(NVX_AF_IPX, 2, 1000);
    *socket_opens = s != NVX_INVALID_SOCKET;
    if (*socket_opens) NVX_closesocket(s);
    EXPECT_EQ(NVX_cleanup(), 0);
    return flag;
}

TEST(IpxSetting, RegistryValueAndEnvironmentOverride) {
    const struct {
        Text registry;
        Text env;
        bool on;
    } cases[] = {
        {std::nullopt, std::nullopt, false},
        {"Enable", std::nullopt, true},
        {"on", std::nullopt, true},
        {"TRUE", std::nullopt, true},
        {"1", std::nullopt, true},
        {"Disable", std::nullopt, false},
        {"yes", std::nullopt, false},
        {"", std::nullopt, false},
        {"Enable", "0", false},
        {"Enable", "", false},
        {std::nullopt, "1", true},
        {"Disable", "On", true},
    };
    for (const auto& c : cases) {
        const std::string what = "registry " + c.registry.value_or("(none)") + ", environment " +
                                 c.env.value_or("(unset)");
        nvx::test::TempRegistry registry;
        std::string contents = std::string("[") + nvx::test::kConfigSection + "]\n";
        if (c.registry)
            contents += std::string(nvx::ipx::kRegistryValue) + "=" + *c.registry + "\n";
        registry.Write(contents);
        nvx::test::ScopedEnv env(nvx::ipx::kEnvironmentVariable, c.env);
        bool opens = false;
        EXPECT_EQ(StartAndSeeIpx(&opens), c.on) << what;
        EXPECT_EQ(opens, c.on) << what;
        // The setting is read, never written back.
        EXPECT_EQ(registry.Value(nvx::test::kConfigSection, nvx::ipx::kRegistryValue), c.registry)
            << what;
    }
}

TEST(IpxSetting, ReadAgainAtEveryFullStartUp) {
    nvx::test::TempRegistry registry;
    registry.Write(std::string("[") + nvx::test::kConfigSection + "]\nIPXOverUDP=Enable\n");
    bool opens = false;
    {
        nvx::test::ScopedEnv unset(nvx::ipx::kEnvironmentVariable, std::nullopt);
        EXPECT_TRUE(StartAndSeeIpx(&opens));
    }
    registry.Write(std::string("[") + nvx::test::kConfigSection + "]\nIPXOverUDP=Disable\n");
    {
        nvx::test::ScopedEnv unset(nvx::ipx::kEnvironmentVariable, std::nullopt);
        EXPECT_FALSE(StartAndSeeIpx(&opens));
        EXPECT_FALSE(opens);
    }
}

}  // namespace
