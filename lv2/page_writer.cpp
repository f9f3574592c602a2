/*
 * Keeps a mutex-guarded list of live instances in order of entry and mirrors its front in an
 * atomic pointer, so that the query compares one pointer without taking the lock.
 */
#include "lv2/page_writer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace vambrix::lv2 {
namespace {

struct PageWriters {
    std::mutex lock;
    std::vector<const void*> byAge;  // oldest first
    std::atomic<const void*> oldest{nullptr};
};

PageWriters& writers() {
    static PageWriters instances;
    return instances;
}

// Call with the lock held, after each change of byAge; an empty list publishes null, which equals
// no live instance.
void publishOldest(PageWriters& w) {
    w.oldest.store(w.byAge.empty() ? nullptr : w.byAge.front(), std::memory_order_release);
}

}  // namespace

void enterPageWriters(const void* instance) {
    PageWriters& w = writers();
    const std::lock_guard<std::mutex> guard(w.lock);
    w.byAge.push_back(instance);
    publishOldest(w);
}

void leavePageWriters(const void* instance) {
    PageWriters& w = writers();
    const std::lock_guard<std::mutex> guard(w.lock);
    w.byAge.erase(std::remove(w.byAge.begin(), w.byAge.end(), instance), w.byAge.end());
    publishOldest(w);
}

bool writesStatusPage(const void* instance) {
    return writers().oldest.load(std::memory_order_acquire) == instance;
}

}  // namespace vambrix::lv2
