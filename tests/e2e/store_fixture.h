#pragma once
// A real knightline-store in a scratch folder of its own, and headless devices that play
// through it, each with a home of its own.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/device_process.h"
#include "tests/store/raw_http.h"
#include "tests/support/child_process.h"

struct StoreFixture : ::testing::Test {
    std::filesystem::path dir;
    std::unique_ptr<kl::testing::StoreServer> store;
    // Options of the store, set before SetUp (in a fixture's constructor).
    std::vector<std::string> storeOptions;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("kl-e2e-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
               std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto started = kl::testing::startStore(dir / "store.db", storeOptions);
        ASSERT_TRUE(started) << started.error();
        store = std::make_unique<kl::testing::StoreServer>(std::move(*started));
    }
    void TearDown() override {
        store.reset();
        std::filesystem::remove_all(dir);
    }

    std::string storeUrl() const { return store->baseUrl; }

    // A headless device playing as `user` at `speed`, ended after `timeout` real seconds.
    std::unique_ptr<DeviceProcess> device(const std::string& user, std::vector<std::string> extra,
                                          const std::string& speed, double timeout) {
        std::vector<std::string> args = {
            "--store", storeUrl(), "--user",    user,
            "--speed", speed,      "--timeout", std::to_string(timeout)};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<DeviceProcess>(dir / user, args);
    }

    static nlohmann::json summaryOf(DeviceProcess& d) {
        auto s = d.summary(std::chrono::seconds(90));
        EXPECT_TRUE(s) << "exit " << d.exitCode() << ": " << d.output();
        return s.value_or(nlohmann::json::object());
    }
};
