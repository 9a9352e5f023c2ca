// An inotify watch on the sound devices' folder, with a stop eventfd beside it.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/audioin/AudioInput.h"

namespace platform::audioin {

// Turns inotify events of one folder into calls of changed on a thread of its own. The constructor
// opens the inotify descriptor and the stop eventfd and starts the thread last; if a step fails,
// no thread exists and watching() answers false. run sleeps in poll on both descriptors. The
// destructor writes to stop, joins the thread and only then closes them, so run never polls a
// closed descriptor.
struct DeviceWatch::Impl {
    std::function<void(bool)> changed;
    int inotify = -1;
    int stop = -1;
    std::thread thread;

    void run() {
        alignas(inotify_event) char buffer[4096];
        pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Stop is looked at before the events, so whatever is still queued at shutdown is
            // dropped.
            if (fds[1].revents & POLLIN) return;
            const ssize_t n = ::read(inotify, buffer, sizeof buffer);
            if (n <= 0) continue;
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                const bool list = (ev->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0;
                changed(list);
                // Records vary in length: ev->len bytes of name, padding included, follow the
                // fixed header.
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
    }
};

DeviceWatch::DeviceWatch(std::function<void(bool)> changed, const std::string& folder)
    : impl_(std::make_unique<Impl>()) {
    impl_->changed = std::move(changed);
    impl_->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (impl_->inotify < 0) return;
    if (::inotify_add_watch(impl_->inotify, folder.c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF) < 0) {
        ::close(impl_->inotify);
        impl_->inotify = -1;
        return;
    }
    impl_->stop = ::eventfd(0, EFD_CLOEXEC);
    if (impl_->stop < 0) {
        ::close(impl_->inotify);
        impl_->inotify = -1;
        return;
    }
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

DeviceWatch::~DeviceWatch() {
    if (impl_->thread.joinable()) {
        // An eventfd takes its value as eight bytes, and a nonzero one makes it readable, which
        // ends the poll in run.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(impl_->stop, &one, sizeof one);
        impl_->thread.join();
    }
    if (impl_->stop >= 0) ::close(impl_->stop);
    if (impl_->inotify >= 0) ::close(impl_->inotify);
}

bool DeviceWatch::watching() const { return impl_->thread.joinable(); }

}  // namespace platform::audioin
