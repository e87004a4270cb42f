// libFuzzer: requests to the handler over an in-memory store. The first byte picks the
// method, the text up to the first newline is the target, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "store/committer.h"
#include "store/json_text.h"
#include "store/record_tree.h"
#include "store/request_handler.h"
#include "store/sqlite_storage.h"

namespace {

struct Store {
    Store()
        : storage(std::move(kl::store::SqliteStorage::open({":memory:", false}).value())),
          committer(tree, *storage),
          handler(tree, committer, kl::store::HandlerOptions{4096, {}}) {}
    kl::store::RecordTree tree{1 << 20};
    std::unique_ptr<kl::store::SqliteStorage> storage;
    kl::store::Committer committer;  // not started: writes commit on the caller's thread
    kl::store::RequestHandler handler;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kl::store;
    static Store store;
    if (size == 0) {
        return 0;
    }
    const Method methods[] = {Method::Get, Method::Put, Method::Delete, Method::Other};
    const Method method = methods[data[0] % 4];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t newline = rest.find('\n');
    const std::string_view target = rest.substr(0, newline);
    const std::string_view body =
        newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    const auto bodyOf = [](const Text& text, const std::shared_ptr<AnswerStream>& stream) {
        if (!stream) {
            return text ? std::string(*text) : std::string();
        }
        std::string out;
        while (stream->next(out, AnswerStream::kPartSize)) {
        }
        return out;
    };
    bool answered = false;
    store.handler.handle({method, target, body, {}, {}, {}}, [&](Response response) {
        answered = true;
        // Every answer but a 304 is JSON, and so is the whole store after any write.
        if (response.status != 304 && !compactJson(bodyOf(response.body, response.stream)).ok()) {
            std::abort();
        }
    });
    if (!answered) {
        std::abort();
    }
    const auto root = store.tree.read({});
    if (root && !compactJson(bodyOf(root->text, root->stream)).ok()) {
        std::abort();
    }
    return 0;
}
