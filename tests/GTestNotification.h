// GoogleTest's thread-safe build needs a Notification, which it makes of
// std::mutex and std::condition_variable; GCC's win32 thread model (before
// GCC 13) has neither. This one takes its place: an atomic flag. Only
// GoogleTest's own thread helpers use it, never a test of this project, so a
// busy wait serves. Force-included by tests/windows.cmake where needed.
#ifndef VELMAR_GTEST_NOTIFICATION_H
#define VELMAR_GTEST_NOTIFICATION_H

#ifdef __cplusplus
#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing
{
namespace internal
{

class Notification
{
public:
    Notification() : m_bNotified(false) {}
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { m_bNotified.store(true); }

    void WaitForNotification()
    {
        while (!m_bNotified.load())
        {
        }
    }

private:
    std::atomic<bool> m_bNotified;
};

} // namespace internal
} // namespace testing
#endif

#endif
