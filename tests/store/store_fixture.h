/*
 * Lets a test send requests straight to the request handler and get the answer back as a return
 * value, with no socket in between. The constructor opens the SQLite database, loads its saved
 * records into the tree and then builds the committer and handler on top. Requests pass through
 * call(); get() and put() add a check for status 200. Opening a second Store on the same file
 * shows what was really saved.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/committer.h"
#include "store/record_tree.h"
#include "store/request_handler.h"
#include "store/sqlite_storage.h"

namespace kl::store {

// The handler over real storage, with the writer committing on the calling thread.
class Store {
  public:
    // Unindexed queries of small collections are not limited in time unless asked.
    explicit Store(const std::string& file = ":memory:", std::size_t maxBody = 1024,
                   bool queries = true,
                   IndexDeclarations declarations = IndexDeclarations::defaults(),
                   std::chrono::milliseconds unindexedQueryInterval = {})
        : tree_(kDefaultAnswerMemory, std::move(declarations)) {
        auto opened = SqliteStorage::open({file, false});
        EXPECT_TRUE(opened) << opened.error();
        storage_ = std::move(*opened);
        EXPECT_TRUE(storage_->loadAll(
            [&](std::string k, std::string v) { tree_.load(std::move(k), std::move(v)); }));
        // The committer and handler are optionals because they need *storage_, which exists only
        // once the body above has opened it. The records are loaded first, so the handler never
        // sees a half-filled tree.
        committer_.emplace(tree_, *storage_);
        handler_.emplace(tree_, *committer_,
                         HandlerOptions{.maxBody = maxBody,
                                        .token = {},
                                        .queries = queries,
                                        .streams = true,
                                        .streamBudget = kDefaultStreamBudget,
                                        .unindexedQueryInterval = unindexedQueryInterval});
    }

    Response call(Method method, std::string_view target, std::string_view body = {}) {
        return call({method, target, body, {}, {}, {}});
    }
    Response call(const Request& request) {
        // The callback writes to this local by reference, so it must run before handle() returns.
        // That holds because the committer's own start() is not called here.
        std::optional<Response> answer;
        handler_->handle(request, [&](Response r) { answer = std::move(r); });
        EXPECT_TRUE(answer) << "no answer before handle() returned";
        // Status 0 is no HTTP status, so a missing answer also fails the callers' checks for 200.
        return answer.value_or(errorResponse(0, ""));
    }
    std::string get(std::string_view target) {
        const Response r = call(Method::Get, target);
        EXPECT_EQ(r.status, 200u) << target << ": " << r.text();
        return bodyOf(r);
    }
    // The whole body, read out of its stream when it has one.
    static std::string bodyOf(const Response& r) {
        if (!r.stream) {
            return std::string(r.text());
        }
        std::string body;
        // The loop has no body because next() adds each part to the string itself and returns
        // false at the end.
        while (r.stream->next(body, AnswerStream::kPartSize)) {
        }
        return body;
    }
    void put(std::string_view target, std::string_view body) {
        const Response r = call(Method::Put, target, body);
        EXPECT_EQ(r.status, 200u) << target << ": " << r.text();
    }

    RecordTree& tree() { return tree_; }
    Committer& committer() { return *committer_; }

  private:
    RecordTree tree_;
    std::unique_ptr<SqliteStorage> storage_;
    std::optional<Committer> committer_;
    std::optional<RequestHandler> handler_;
};

}  // namespace kl::store
