#pragma once
// One device's main menu on the headless platform, talking HTTP to a real knightline-store,
// for the benchmarks that measure a device against many accounts.

#include <string>

#include "lobby_device.h"
#include "platform/curl_http_client.h"
#include "records/http_record_store.h"

namespace kl {

// Counts what the device's requests bring back.
class CountingHttp final : public HttpClient {
  public:
    explicit CountingHttp(HttpClient& inner) : inner_(inner) {}
    void request(HttpRequest request, HttpCallback done) override {
        ++requests;
        inner_.request(std::move(request), [this, done = std::move(done)](HttpResponse r) {
            bytesIn += r.body.size();
            if (done) {
                done(std::move(r));
            }
        });
    }
    // Streams go to the inner client as they are: a client without this would answer them
    // as plain GETs, and the device would poll instead of watching.
    HttpStream stream(HttpRequest request, HttpStreamHandlers handlers) override {
        ++streams;
        ++requests;  // a streamed GET counts as one request; its events do not
        auto onEvent = std::move(handlers.onEvent);
        handlers.onEvent = [this, onEvent = std::move(onEvent)](HttpStreamEvent event) {
            bytesIn += event.data.size();
            if (onEvent) {
                onEvent(std::move(event));
            }
        };
        return inner_.stream(std::move(request), std::move(handlers));
    }
    std::size_t requests = 0;
    std::size_t streams = 0;
    std::size_t bytesIn = 0;

  private:
    HttpClient& inner_;
};

struct StoreDevice {
    explicit StoreDevice(const std::string& root) {
        settings.mainLink = root + "users/";
        for (int i = 1; i <= 5; ++i) {
            settings.gameDatabases.push_back(root + "games" + std::to_string(i) + "/");
        }
        session.username = "aaa";
        session.coins = 200;
        session.password = "$argon2id$v=19$self";
        session.isOnline = true;
        menu = openMainMenu(context, login, matches).value_or(nullptr);
        if (menu != nullptr) {
            menu->reset();
        }
    }
    struct NoLogin final : LoginScreenLink {
        std::expected<void, std::string> openLoginScreen() override { return {}; }
    };
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates", 0.02, nullptr, true};
    CurlHttpClient curl{platform.queue};
    CountingHttp http{curl};
    HttpRecordStore store{http, platform.queue, platform.clock};
    ScreenSettings settings;
    SessionState session;
    NoAds ads;
    NoLogin login;
    ControllerContext context{platform.services(), store, settings, ads, session};
    RealMatchScreens matches{context};
    MainMenu* menu = nullptr;
};

}  // namespace kl
