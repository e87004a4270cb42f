#pragma once
// Finds and decodes house-ad pictures on a worker thread, so no frame ever waits for a file
// or a PNG decoder, and answers on the main queue. A folder is a set of ads: its PNG files
// in name order.

#include <SDL.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/main_queue.h"

namespace kl {

class AdPictureLoader {
  public:
    struct Picture {
        std::string path;
        // The decoded pixels; null when the path was in `decoded` (already made once).
        std::shared_ptr<SDL_Surface> pixels;
    };
    // Runs on the main thread. An error when the folder has no readable PNG file or the
    // picture does not decode.
    using Answer = std::function<void(std::expected<Picture, std::string>)>;

    explicit AdPictureLoader(MainQueue& queue);
    // Waits for the picture being decoded; the answers not yet posted are dropped.
    ~AdPictureLoader();
    AdPictureLoader(const AdPictureLoader&) = delete;
    AdPictureLoader& operator=(const AdPictureLoader&) = delete;

    // Picture number `index` (counted round the set) of `folder`.
    void load(std::string folder, std::size_t index, std::set<std::string> decoded, Answer answer);

    // Called on the worker thread after each answer is posted (the SDL loop wakes up).
    std::function<void()> wake;

    // The work itself, on the calling thread.
    static std::expected<Picture, std::string> find(const std::string& folder, std::size_t index,
                                                    const std::set<std::string>& decoded);

  private:
    struct Job {
        std::string folder;
        std::size_t index;
        std::set<std::string> decoded;
        Answer answer;
    };
    void run(std::stop_token stop);

    MainQueue& queue_;
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<Job> jobs_;
    std::jthread worker_;  // last: it starts once the rest is built
};

}  // namespace kl
