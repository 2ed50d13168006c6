#include "platform/adaptivemutex.h"

#include <cstdlib>

namespace zv {

TAdaptiveMutex::TAdaptiveMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
    // glibc's spinning kind; elsewhere the default kind, which is still a mutex.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    if (pthread_mutex_init(&mutex_, &attr) != 0) std::abort();  // only without memory
    pthread_mutexattr_destroy(&attr);
}

TAdaptiveMutex::~TAdaptiveMutex() {
    pthread_mutex_destroy(&mutex_);
}

void TAdaptiveMutex::lock() {
    if (pthread_mutex_lock(&mutex_) != 0) std::abort();  // EDEADLK, EINVAL: our own fault
}

void TAdaptiveMutex::unlock() {
    pthread_mutex_unlock(&mutex_);
}

bool TAdaptiveMutex::try_lock() {
    return pthread_mutex_trylock(&mutex_) == 0;
}

}  // namespace zv
