// The login screen against a store address where nothing answers, through the real HTTP
// client: a refused connection is the connection line, never a verdict on the name.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/curl_http_client.h"
#include "records/http_record_store.h"
#include "screens/login/login_texts.h"
#include "tests/screens/login/login_fixture.h"

using namespace kl;

namespace {

// A loopback port that nothing listens on: bound once to learn a free number, then closed.
int refusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no loopback socket";
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

class RefusedStore : public ::testing::Test {
  public:
    RefusedStore() {
        settings.mainLink = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/users/";
    }
    LoginController& open() {
        login = openLoginScreen(context, menu).value_or(nullptr);
        if (login == nullptr) {
            ADD_FAILURE() << "no login template";
            std::abort();
        }
        return *login;
    }
    // Runs the main thread until the status line reads `text`; false after ten seconds.
    bool statusBecomes(const std::string& text) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            p.settle();
            if (login->errorText->label->text == text) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    SessionState session;
    HeadlessPlatform p{KL_ASSETS_DIR "/templates"};
    CurlHttpClient http{p.queue};
    HttpRecordStore store{http, p.queue, p.clock};
    ScreenSettings settings;
    NoAds ads;
    ControllerContext context{p.services(), store, settings, ads, session};
    FakeMenu menu{session};
    LoginController* login = nullptr;
};

TEST_F(RefusedStore, RegisterShowsTheConnectionLine) {
    open();
    p.click(*login->canvas().findDescendant("SwitchButton"));
    LoginScreen::type(login->registerUsername, "ann");
    LoginScreen::type(login->registerPassword, "pw");
    LoginScreen::type(login->registerConfirmPassword, "pw");
    p.click(*login->canvas().findDescendant("RegisterButton"));
    p.advance(LoginController::kRegisterDelay);
    EXPECT_TRUE(statusBecomes(login_texts::StoreUnreachable)) << login->errorText->label->text;
    EXPECT_TRUE(menu.calls.empty());
}

TEST_F(RefusedStore, LoginShowsTheConnectionLine) {
    open();
    LoginScreen::type(login->LoginUsername, "ann");
    LoginScreen::type(login->LoginPassword, "pw");
    p.click(*login->canvas().findDescendant("LoginButton"));
    EXPECT_TRUE(statusBecomes(login_texts::StoreUnreachable)) << login->errorText->label->text;
    EXPECT_TRUE(menu.calls.empty());
}

}  // namespace
