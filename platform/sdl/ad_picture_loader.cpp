/*
 * Runs picture requests one at a time, in the order they were made, on a worker thread. load
 * queues a job under the mutex; run takes it out, calls find without the lock and posts the answer
 * with its result to the main queue. Failures travel to the answer as text in the expected value.
 */
#include "platform/sdl/ad_picture_loader.h"

#include <SDL_image.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kl {

AdPictureLoader::AdPictureLoader(MainQueue& queue)
    : queue_(queue), worker_([this](std::stop_token stop) { run(stop); }) {}

AdPictureLoader::~AdPictureLoader() {
    worker_.request_stop();
    ready_.notify_all();
    // jthread joins here, before the queue and jobs go.
}

void AdPictureLoader::load(std::string folder, std::size_t index, std::set<std::string> decoded,
                           Answer answer) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(folder), index, std::move(decoded), std::move(answer)});
    }
    ready_.notify_one();
}

void AdPictureLoader::run(std::stop_token stop) {
    // SDL keeps per-thread data (its error text) for threads it did not start; free it here.
    struct TlsCleanup {
        ~TlsCleanup() { SDL_TLSCleanup(); }
    } cleanup;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // The wait gives false only when a stop is requested and no job is left.
            if (!ready_.wait(lock, stop, [this] { return !jobs_.empty(); })) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The lock is released by now, so load never waits for a decode.
        auto result = find(job.folder, job.index, job.decoded);
        if (stop.stop_requested()) {
            return;
        }
        queue_.post([answer = std::move(job.answer), result = std::move(result)]() mutable {
            answer(std::move(result));
        });
        if (wake) {
            wake();
        }
    }
}

std::expected<AdPictureLoader::Picture, std::string> AdPictureLoader::find(
    const std::string& folder, std::size_t index, const std::set<std::string>& decoded) {
    namespace fs = std::filesystem;
    std::vector<std::string> pictures;
    std::error_code ec;
    // The error_code overloads report failure in ec instead of throwing; a folder that cannot be
    // opened skips the loop and ends in the error below.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // The match is case-sensitive: a file ending in ".PNG" is passed over.
        if (p.extension() == ".png" && it->is_regular_file(ec)) {
            pictures.push_back(p.string());
        }
    }
    if (ec) {
        return std::unexpected("cannot read " + folder + ": " + ec.message());
    }
    if (pictures.empty()) {
        return std::unexpected("no PNG pictures in " + folder);
    }
    // Directory order is unspecified, so sorting is what ties an index to a picture. With three
    // files, index 4 gives 4 % 3 = 1, the second; the empty check above keeps the divisor from
    // being zero.
    std::sort(pictures.begin(), pictures.end());
    const std::string& path = pictures[index % pictures.size()];
    if (decoded.contains(path)) {
        return Picture{path, nullptr};
    }
    SDL_Surface* raw = IMG_Load(path.c_str());
    if (raw == nullptr) {
        return std::unexpected("cannot decode " + path + ": " + IMG_GetError());
    }
    // The surface is freed by SDL_FreeSurface when its last owner lets go.
    return Picture{path, std::shared_ptr<SDL_Surface>(raw, SDL_FreeSurface)};
}

}  // namespace kl
