#pragma once

#include <pthread.h>

namespace kl::store {

// A reader-writer lock that lets no new reader in while a writer waits. The standard
// shared_mutex keeps admitting readers, so a steady stream of them (devices reading a whole
// tree every few seconds) can hold the writer off for seconds. Meets SharedLockable.
class WriterFirstMutex {
  public:
    WriterFirstMutex();
    ~WriterFirstMutex();
    WriterFirstMutex(const WriterFirstMutex&) = delete;
    WriterFirstMutex& operator=(const WriterFirstMutex&) = delete;

    void lock();
    void unlock();
    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

  private:
    pthread_rwlock_t lock_;
};

}  // namespace kl::store
