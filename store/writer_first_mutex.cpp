/*
 * Wraps a POSIX read-write lock, set up to prefer writers, in the member names that
 * std::unique_lock and std::shared_lock call.
 */
#include "store/writer_first_mutex.h"

namespace kl::store {

WriterFirstMutex::WriterFirstMutex() {
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    // A thread must not take the shared lock again while holding it: with a writer waiting in
    // between, both would wait forever.
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attributes);
    pthread_rwlockattr_destroy(&attributes);
}

WriterFirstMutex::~WriterFirstMutex() {
    pthread_rwlock_destroy(&lock_);
}

void WriterFirstMutex::lock() {
    pthread_rwlock_wrlock(&lock_);
}

void WriterFirstMutex::unlock() {
    pthread_rwlock_unlock(&lock_);
}

void WriterFirstMutex::lock_shared() {
    pthread_rwlock_rdlock(&lock_);
}

bool WriterFirstMutex::try_lock_shared() {
    return pthread_rwlock_tryrdlock(&lock_) == 0;
}

void WriterFirstMutex::unlock_shared() {
    pthread_rwlock_unlock(&lock_);
}

}  // namespace kl::store
